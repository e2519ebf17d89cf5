// Pixel memory of the image readers and the limit on it.
#include "image/pixel_allocation.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "image/load_error_internal.h"
#include "math/library_queries.h"
#include "platform/backends.h"
#include "platform/win_registry.h"

namespace qv {
namespace {

constexpr std::uint64_t kMegabyte = 1u << 20;

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// The fuzzers run many inputs a second in little memory.
constexpr std::uint64_t kFuzzingLimit = 64 * kMegabyte;
#endif

#if defined(__linux__)
std::uintptr_t PageSize() {
    static const std::uintptr_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::uintptr_t>(page) : std::uintptr_t{4096};
    }();
    return size;
}

// The whole pages inside [memory, memory + bytes); false when there are none.
bool InnerPages(void* memory, std::uint64_t bytes, std::uintptr_t alignment, std::uintptr_t* first,
                std::uintptr_t* last) {
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    *first = (begin + alignment - 1) & ~(alignment - 1);
    *last = (begin + bytes) & ~(alignment - 1);
    return *last > *first;
}
#endif

// Large pictures decoded row after row into fresh memory: backing them with
// huge pages saves most of the page faults, which otherwise cost about as
// much as decoding. A hint only: failure is ignored.
void AdviseHugePages([[maybe_unused]] void* memory, [[maybe_unused]] std::uint64_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = 2u << 20;
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
    if (bytes >= 4 * kHugePage && InnerPages(memory, bytes, kHugePage, &first, &last))
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Sets the memory to 0 without touching its pages where it can: whole pages
// are handed back to the kernel, which gives zero-filled pages again only
// where they are written or read. operator new[] memory is private anonymous
// memory here (the C library's allocator and the sanitizers' alike), for
// which that holds. Such memory must not become huge pages either, or every
// byte written would make two megabytes resident.
void ZeroLazily(void* memory, std::uint64_t bytes) {
    auto* base = static_cast<std::uint8_t*>(memory);
#if defined(__linux__)
    constexpr std::uint64_t kWorthIt = 1u << 20;
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
    if (bytes >= kWorthIt && InnerPages(memory, bytes, PageSize(), &first, &last)) {
        auto* pages = reinterpret_cast<void*>(first);
#if defined(MADV_NOHUGEPAGE)
        madvise(pages, last - first, MADV_NOHUGEPAGE);
#endif
        if (madvise(pages, last - first, MADV_DONTNEED) == 0) {
            const auto head = static_cast<std::size_t>(first - reinterpret_cast<std::uintptr_t>(base));
            const auto tail = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(base + bytes) - last);
            std::memset(base, 0, head);
            std::memset(reinterpret_cast<void*>(last), 0, tail);
            return;
        }
    }
#endif
    std::memset(base, 0, static_cast<std::size_t>(bytes));
}

// The program's own limit (SetDecodedSizeLimit), or 0 for the registry's.
std::atomic<std::uint64_t> g_programLimit{0};

// The registry's limit in megabytes in the low half, the registry
// generation it was read at in the high half; 0 before the first read.
// Every load asks for the limit, and a registry read allocates, so the value
// is read again only when the registry may have changed.
std::atomic<std::uint64_t> g_registryMegabytes{0};

// The registry's value, 0 when it is missing, 0 or of another type; false
// when there was no memory to read it with.
bool ReadRegistryMegabytes(std::uint32_t* megabytes) {
    *megabytes = 0;
    try {
        if (ReadDirect3DRegistryValue(REG_DWORD, kMaxImageMegabytesValue, megabytes, sizeof(*megabytes)) == 0)
            *megabytes = 0;
        return true;
    } catch (...) {
        *megabytes = 0;
        return false;
    }
}

std::uint32_t RegistryMegabytes() {
    const std::uint64_t generation = platform::RegistryGeneration() & 0xFFFFFFFFu;
    const std::uint64_t cached = g_registryMegabytes.load(std::memory_order_acquire);
    if (cached != 0 && (cached >> 32) == generation) return static_cast<std::uint32_t>(cached);
    std::uint32_t megabytes = 0;
    const bool read = ReadRegistryMegabytes(&megabytes);
    if (megabytes == 0) megabytes = kDefaultMaxImageMegabytes;
    // A read that found no memory gives the default for this call only.
    if (read) g_registryMegabytes.store(generation << 32 | megabytes, std::memory_order_release);
    return megabytes;
}

}  // namespace

void SetDecodedSizeLimit(std::uint64_t bytes) { g_programLimit.store(bytes, std::memory_order_relaxed); }

std::uint64_t GetDecodedSizeLimit() { return PixelMemoryLimit(); }

std::uint64_t PixelMemoryLimit() {
    std::uint64_t limit = g_programLimit.load(std::memory_order_relaxed);
    if (limit == 0) limit = RegistryMegabytes() * kMegabyte;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    if (limit > kFuzzingLimit) limit = kFuzzingLimit;
#endif
    return limit;
}

HRESULT CheckPixelMemory(std::uint64_t bytes) {
    const std::uint64_t limit = PixelMemoryLimit();
    if (bytes <= limit) return S_OK;
    char detail[96];
    std::snprintf(detail, sizeof(detail), "%" PRIu64 " MiB of pixel memory, above the limit of %" PRIu64 " MiB",
                  (bytes + kMegabyte - 1) / kMegabyte, limit / kMegabyte);
    return RefuseImage(LoadErrorCause::TooLarge, detail);
}

HRESULT AllocatePixels(DecodedImage* image, std::uint64_t bytes, PixelFill fill) {
    const HRESULT allowed = CheckPixelMemory(bytes);
    if (FAILED(allowed)) return allowed;
    auto* memory = new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : static_cast<std::size_t>(bytes)];
    if (memory == nullptr) return RefuseImage(LoadErrorCause::OutOfMemory, "no memory for the pixels");
    if (fill == PixelFill::Zeroed) ZeroLazily(memory, bytes);
    else AdviseHugePages(memory, bytes);
    image->pixels = memory;
    image->ownsPixels = true;
    return S_OK;
}

void FreePixels(DecodedImage* image) {
    if (image->ownsPixels) delete[] static_cast<std::uint8_t*>(image->pixels);
    image->pixels = nullptr;
    image->ownsPixels = false;
}

HRESULT AllocatePalette(DecodedImage* image) {
    auto* palette = new (std::nothrow) PALETTEENTRY[256];
    if (palette == nullptr) return RefuseImage(LoadErrorCause::OutOfMemory, "no memory for the palette");
    std::memset(palette, 255, 256 * sizeof(PALETTEENTRY));
    image->palette = palette;
    image->ownsPalette = true;
    return S_OK;
}

}  // namespace qv

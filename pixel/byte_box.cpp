// Halving on stored bytes: the table of formats that have a routine, the
// field-by-field routine instantiated per format layout, and the binding of
// the two 32-bit entries.
#include "pixel/byte_box.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "math/library_queries.h"
#include "pixel/codec_layouts.h"

namespace qv::detail {

namespace {

// The unsigned integer type as wide as one pixel, so that memcpy moves exactly kBytes bytes in and
// out. Only 1, 2 and 4 bytes reach here because FitsFieldRoutine rejects every other size.
template <std::uint32_t Bytes>
using BoxWord = std::conditional_t<Bytes == 1, std::uint8_t, std::conditional_t<Bytes == 2, std::uint16_t, std::uint32_t>>;

// True only for a format in the codec layout table whose layout is Packed, Unsigned and 8, 16 or
// 32 bits wide. For example, D3DFMT_R8G8B8 (24 bits) fails, while D3DFMT_A8L8 (16 bits) passes.
constexpr bool FitsFieldRoutine(D3DFORMAT format) {
    const std::size_t index = FindCodecLayout(format);
    if (index == kCodecLayoutCount) return false;
    const CodecLayout& layout = kCodecLayouts[index];
    if (layout.shape != CodecShape::Packed || layout.range != ChannelRange::Unsigned) return false;
    return layout.bitsPerPixel == 8 || layout.bitsPerPixel == 16 || layout.bitsPerPixel == 32;
}

// Every field but padding is averaged with rounding; padding is written as 0.
template <D3DFORMAT Format>
void BoxFilterFields(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                     std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch) {
    // A table row naming an unfit format fails to compile here instead of misbehaving at run time.
    static_assert(FitsFieldRoutine(Format), "the field routine takes unsigned packed words of 1, 2 or 4 bytes");
    constexpr const CodecLayout& layout = kCodecLayouts[FindCodecLayout(Format)];
    constexpr std::uint32_t kBytes = layout.bitsPerPixel / 8;
    using Word = BoxWord<kBytes>;
    // memcpy reads a pixel at any alignment; the word is widened to 32 bits so that the field sums
    // below have room.
    const auto load = [](const std::uint8_t* p) {
        Word w;
        std::memcpy(&w, p, kBytes);
        return static_cast<std::uint32_t>(w);
    };
    // Integer halving ignores an odd last row or column; callers pass even sizes.
    for (std::uint32_t y = 0; y < sourceHeight / 2; ++y) {
        // Offsets are formed in size_t, so pitch times row cannot wrap at 32 bits.
        const std::uint8_t* upper = source + std::size_t{2 * y} * sourcePitch;
        const std::uint8_t* lower = upper + sourcePitch;
        std::uint8_t* out = dest + std::size_t{y} * destPitch;
        for (std::uint32_t x = 0; x < sourceWidth / 2; ++x) {
            const std::size_t at = std::size_t{2 * x} * kBytes;
            const std::uint32_t a = load(upper + at), b = load(upper + at + kBytes);
            const std::uint32_t c = load(lower + at), d = load(lower + at + kBytes);
            std::uint32_t result = 0;
            // Integer fields are at most 16 bits, so four of them sum to at most 4 x 65535, which
            // fits in 32 bits. Rounding halves go up: 5-bit values 10, 10, 11, 11 sum to 42, and
            // (42 + 2) >> 2 = 11. The mean never exceeds the mask, so it cannot spill into the
            // next field.
            for (std::uint32_t k = 0; k < layout.fieldCount; ++k) {
                const CodecField& f = layout.fields[k];
                // Padding is skipped, so its bits keep the 0 that result starts with.
                if (f.channel == 'X') continue;
                const std::uint32_t mask = (1u << f.bits) - 1;
                const std::uint32_t sum =
                    ((a >> f.shift) & mask) + ((b >> f.shift) & mask) + ((c >> f.shift) & mask) + ((d >> f.shift) & mask);
                result |= ((sum + 2) >> 2) << f.shift;
            }
            // Every field lies below bitsPerPixel, so narrowing to Word drops no set bit.
            const auto word = static_cast<Word>(result);
            std::memcpy(out + std::size_t{x} * kBytes, &word, kBytes);
        }
    }
}

struct ByteBoxEntry {
    D3DFORMAT format;
    ByteBoxRoutine routine;
};

// One row per format that halves on its bytes.
constexpr ByteBoxEntry kByteBoxFormats[] = {
    // format            routine
    {D3DFMT_A8R8G8B8,    BoxFilterArgb32},
    {D3DFMT_A8B8G8R8,    BoxFilterArgb32},
    {D3DFMT_X8R8G8B8,    BoxFilterXrgb32},
    {D3DFMT_X8B8G8R8,    BoxFilterXrgb32},
    {D3DFMT_R5G6B5,      BoxFilterFields<D3DFMT_R5G6B5>},
    {D3DFMT_X1R5G5B5,    BoxFilterFields<D3DFMT_X1R5G5B5>},
    {D3DFMT_A1R5G5B5,    BoxFilterFields<D3DFMT_A1R5G5B5>},
    {D3DFMT_A4R4G4B4,    BoxFilterFields<D3DFMT_A4R4G4B4>},
    {D3DFMT_R3G3B2,      BoxFilterFields<D3DFMT_R3G3B2>},
    {D3DFMT_A8,          BoxFilterFields<D3DFMT_A8>},
    {D3DFMT_L8,          BoxFilterFields<D3DFMT_L8>},
    {D3DFMT_A8R3G3B2,    BoxFilterFields<D3DFMT_A8R3G3B2>},
    {D3DFMT_X4R4G4B4,    BoxFilterFields<D3DFMT_X4R4G4B4>},
    {D3DFMT_A8L8,        BoxFilterFields<D3DFMT_A8L8>},
    {D3DFMT_A4L4,        BoxFilterFields<D3DFMT_A4L4>},
};

// Evaluated at compile time; with no duplicates, the first match in FindByteBoxRoutine is the only
// match.
constexpr bool FormatsDistinct() {
    for (std::size_t i = 0; i < std::size(kByteBoxFormats); ++i)
        for (std::size_t j = i + 1; j < std::size(kByteBoxFormats); ++j)
            if (kByteBoxFormats[i].format == kByteBoxFormats[j].format) return false;
    return true;
}
// Adding or removing a row requires this count to change as well.
static_assert(std::size(kByteBoxFormats) == 15, "fifteen formats halve on their bytes");
static_assert(FormatsDistinct(), "a format appears twice in the byte box table");

// Declared early because the two atomics below are initialised with these binders.
void BindAndRunArgb32(const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t);
void BindAndRunXrgb32(const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t);

// Relaxed atomics: racing first calls store the same two pointers.
std::atomic<ByteBoxRoutine> g_argb32{&BindAndRunArgb32};
// Both entries start at their binder. The first call through either one stores the chosen routines
// into both atomics, then runs the routine for its own entry.
std::atomic<ByteBoxRoutine> g_xrgb32{&BindAndRunXrgb32};
constexpr auto kRelaxed = std::memory_order_relaxed;

// The reload after BindByteBox32 sees this thread's own store, so it calls the bound routine and
// never this binder again.
void BindAndRunArgb32(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                      std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch) {
    BindByteBox32();
    g_argb32.load(kRelaxed)(source, sourceWidth, sourceHeight, sourcePitch, dest, destPitch);
}

void BindAndRunXrgb32(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                      std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch) {
    BindByteBox32();
    g_xrgb32.load(kRelaxed)(source, sourceWidth, sourceHeight, sourcePitch, dest, destPitch);
}

}  // namespace

// The A8R8G8B8 layout has four 8-bit fields and no padding, so all four bytes are averaged.
void BoxFilterFourBytes(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                        std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch) {
    BoxFilterFields<D3DFMT_A8R8G8B8>(source, sourceWidth, sourceHeight, sourcePitch, dest, destPitch);
}

// The X8R8G8B8 layout marks the top byte as padding, so that byte is written as 0.
void BoxFilterThreeBytes(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                         std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch) {
    BoxFilterFields<D3DFMT_X8R8G8B8>(source, sourceWidth, sourceHeight, sourcePitch, dest, destPitch);
}

// Compares only the table's formats, not layout aliases. A format absent from the table, such as
// D3DFMT_R8G8B8, gets null.
ByteBoxRoutine FindByteBoxRoutine(D3DFORMAT format) {
    for (const ByteBoxEntry& entry : kByteBoxFormats)
        if (entry.format == format) return entry.routine;
    return nullptr;
}

// Before binding, this load yields BindAndRunArgb32; after binding, it yields the chosen routine.
void BoxFilterArgb32(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                     std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch) {
    g_argb32.load(kRelaxed)(source, sourceWidth, sourceHeight, sourcePitch, dest, destPitch);
}

void BoxFilterXrgb32(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                     std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch) {
    g_xrgb32.load(kRelaxed)(source, sourceWidth, sourceHeight, sourcePitch, dest, destPitch);
}

// Levels other than Portable and Sse2 give null, and the SSE2 entry itself is null on hosts built
// without it.
ByteBoxRoutine BoxFilterFourBytesVariant(platform::KernelSet set) {
    switch (set) {
        case platform::KernelSet::Portable: return &BoxFilterFourBytes;
        case platform::KernelSet::Sse2: return kBoxFilterFourBytesSse2;
        default: return nullptr;
    }
}

// The variant table is filled and the choice made once, on the first call; every later call
// returns the same pointer.
ByteBoxRoutine ChosenBoxFilterFourBytes() {
    static const ByteBoxRoutine chosen = [] {
        platform::KernelTable<ByteBoxRoutine> table = {};
        for (int level = 0; level < platform::kKernelSetCount; ++level)
            table[level] = BoxFilterFourBytesVariant(static_cast<platform::KernelSet>(level));
        return platform::ChooseKernel(table);
    }();
    return chosen;
}

ByteBox32Routines ChooseByteBox32(bool mmx) {
    // Both entries share the four-byte routine, so X8 formats get their X bytes averaged too.
    if (mmx) return {ChosenBoxFilterFourBytes(), ChosenBoxFilterFourBytes()};
    return {&BoxFilterFourBytes, &BoxFilterThreeBytes};
}

// Each call asks IsMmxAvailable again and overwrites both entries. Once stored, the entries call
// routines directly instead of the binders.
bool BindByteBox32() {
    // "DisableMMX" turns the integer vector routine off, as it does elsewhere.
    const bool mmx = IsMmxAvailable() != 0;
    const ByteBox32Routines chosen = ChooseByteBox32(mmx);
    g_argb32.store(chosen.argb, kRelaxed);
    g_xrgb32.store(chosen.xrgb, kRelaxed);
    return mmx;
}

}  // namespace qv::detail

// Four pixels a store in the SSE2 variant: a byte store per pixel cost a
// tenth of decoding.
#include "image/clear_top_bytes.h"

#include <cstddef>

#if QV_KERNELS_X86
#include <emmintrin.h>
#endif

namespace qv {
namespace {

void ClearTopBytesPortable(std::uint8_t* row, std::uint32_t width) {
    for (std::size_t x = 0; x < width; ++x) row[4 * x + 3] = 0;
}

#if QV_KERNELS_X86
void ClearTopBytesSse2(std::uint8_t* row, std::uint32_t width) {
    std::size_t x = 0;
    // Per 32-bit pixel this keeps the three low bytes and zeroes the fourth, byte 3 in x86's
    // little-endian order, as the portable loop does.
    const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
    // Unaligned loads and stores handle four pixels (16 bytes) per pass; with width 10, two passes
    // cover eight pixels and the loop below clears pixels 8 and 9.
    for (; x + 4 <= width; x += 4) {
        auto* p = reinterpret_cast<__m128i*>(row + 4 * x);
        _mm_storeu_si128(p, _mm_and_si128(_mm_loadu_si128(p), keep));
    }
    for (; x < width; ++x) row[4 * x + 3] = 0;
}
#endif

constexpr platform::KernelTable<ClearTopBytesKernel> kVariants = {
    &ClearTopBytesPortable,
#if QV_KERNELS_X86
    &ClearTopBytesSse2,
#else
    nullptr,
#endif
    nullptr, nullptr, nullptr};

}  // namespace

ClearTopBytesKernel ClearTopBytesVariant(platform::KernelSet set) { return kVariants[static_cast<int>(set)]; }

void ClearTopBytes(std::uint8_t* row, std::uint32_t width) {
    // The static picks the variant on the first call and reuses it for every later call.
    static const ClearTopBytesKernel chosen = platform::ChooseKernel(kVariants);
    chosen(row, width);
}

}  // namespace qv

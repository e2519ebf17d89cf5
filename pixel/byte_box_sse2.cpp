// Halving 32-bit pixels with SSE2: four destination pixels at a time, every
// byte (the X byte of X8 formats included) the rounded mean of its four
// source bytes, exactly as the plain four-byte routine computes it.
#include "pixel/byte_box.h"

#if QV_KERNELS_X86
#include <emmintrin.h>
#endif

namespace qv::detail {

#if QV_KERNELS_X86

namespace {

// Two destination pixels (as 16-bit lanes) from four source pixels of the
// upper row and four of the lower row, given as 16 bytes each.
inline __m128i SumSquares(__m128i upper, __m128i lower) {
    const __m128i zero = _mm_setzero_si128();
    // Lanes: pixels 0 and 1 in `low`, 2 and 3 in `high`, upper plus lower.
    const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(upper, zero), _mm_unpacklo_epi8(lower, zero));
    const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(upper, zero), _mm_unpackhi_epi8(lower, zero));
    // Left pixels of each pair beside right pixels, then added: (0 + 1, 2 + 3).
    return _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
}

void BoxFilterFourBytesSse2(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                            std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch) {
    const std::uint32_t destWidth = sourceWidth / 2;
    const std::uint32_t vectorWidth = destWidth & ~3u;  // destination pixels done four at a time
    const __m128i two = _mm_set1_epi16(2);
    for (std::uint32_t y = 0; y < sourceHeight / 2; ++y) {
        const std::uint8_t* upper = source + std::size_t{2 * y} * sourcePitch;
        const std::uint8_t* lower = upper + sourcePitch;
        std::uint8_t* out = dest + std::size_t{y} * destPitch;
        for (std::uint32_t x = 0; x < vectorWidth; x += 4) {
            const std::size_t at = std::size_t{x} * 8;
            const auto* u = reinterpret_cast<const __m128i*>(upper + at);
            const auto* l = reinterpret_cast<const __m128i*>(lower + at);
            __m128i first = SumSquares(_mm_loadu_si128(u), _mm_loadu_si128(l));
            __m128i second = SumSquares(_mm_loadu_si128(u + 1), _mm_loadu_si128(l + 1));
            first = _mm_srli_epi16(_mm_add_epi16(first, two), 2);
            second = _mm_srli_epi16(_mm_add_epi16(second, two), 2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t{x} * 4), _mm_packus_epi16(first, second));
        }
    }
    // The last columns, when the destination width is not a multiple of 4.
    if (vectorWidth < destWidth)
        BoxFilterFourBytes(source + std::size_t{vectorWidth} * 8, sourceWidth - 2 * vectorWidth, sourceHeight,
                           sourcePitch, dest + std::size_t{vectorWidth} * 4, destPitch);
}

}  // namespace

const ByteBoxRoutine kBoxFilterFourBytesSse2 = &BoxFilterFourBytesSse2;

#else

const ByteBoxRoutine kBoxFilterFourBytesSse2 = nullptr;

#endif

}  // namespace qv::detail

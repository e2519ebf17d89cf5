// The SSE2 variants take four pixels from each sixteen-byte load while at
// least sixteen bytes are left; every variant then loads one word a pixel
// and reads the last pixel bytewise, so that no load passes the end of the
// row.
#include "image/three_byte_pixels.h"

#include "image/byte_cursor.h"

#if QV_KERNELS_X86
#include <emmintrin.h>
#endif

namespace qv {
namespace {

// Starts at pixel i and puts `fourth` in the top byte. Every pixel but the last comes from a
// four-byte load, whose extra byte belongs to the next pixel and is masked off.
void WidenBgrTail(const std::uint8_t* in, std::uint32_t* out, std::uint32_t i, std::uint32_t count,
                  std::uint32_t fourth) {
    // A count of zero gives zero here instead of wrapping to a huge bound.
    const std::uint32_t wordwise = count > 0 ? count - 1 : 0;
    for (; i < wordwise; ++i, in += 3) out[i] = fourth | (ByteCursor::LoadU32(in) & 0x00FFFFFFu);
    for (; i < count; ++i, in += 3) out[i] = fourth | std::uint32_t{in[2]} << 16 | std::uint32_t{in[1]} << 8 | in[0];
}

void WidenRgbTail(const std::uint8_t* in, std::uint32_t* out, std::uint32_t i, std::uint32_t count) {
    const std::uint32_t wordwise = count > 0 ? count - 1 : 0;
    // Reversing the loaded word and shifting out its low byte gives the layout of the bytewise
    // loop below: in[0] in bits 16 to 23 and in[2] lowest.
    for (; i < wordwise; ++i, in += 3) out[i] = 0xFF000000u | (__builtin_bswap32(ByteCursor::LoadU32(in)) >> 8);
    for (; i < count; ++i, in += 3)
        out[i] = 0xFF000000u | (static_cast<std::uint32_t>(in[0]) << 16) | (static_cast<std::uint32_t>(in[1]) << 8) |
                 in[2];
}

// The whole row goes through the scalar tail.
void WidenBgrPortable(const std::uint8_t* in, std::uint32_t* out, std::uint32_t count, std::uint32_t fourth) {
    WidenBgrTail(in, out, 0, count, fourth);
}

void WidenRgbPortable(const std::uint8_t* in, std::uint32_t* out, std::uint32_t count) {
    WidenRgbTail(in, out, 0, count);
}

constexpr ThreeBytePixelKernels kPortable = {&WidenBgrPortable, &WidenRgbPortable};

#if QV_KERNELS_X86
// Four pixels of a sixteen-byte load, one in the low three bytes of each
// lane.
inline __m128i PixelLanes(const std::uint8_t* in) {
    // The shifts by 0, 3, 6 and 9 bytes place each pixel's bytes at the bottom of a lane. The
    // lane's top byte is the next pixel's first byte, which callers mask off.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(v, _mm_srli_si128(v, 3)),
                              _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9)));
}

void WidenBgrSse2(const std::uint8_t* in, std::uint32_t* out, std::uint32_t count, std::uint32_t fourth) {
    std::uint32_t i = 0;
    const __m128i low = _mm_set1_epi32(0x00FFFFFF);
    const __m128i top = _mm_set1_epi32(static_cast<int>(fourth));
    // The load covers bytes 3i to 3i+15, which reaches into pixel i+5, hence i + 6 <= count. With
    // count 6, pixels 0 to 3 come from one load and the tail handles 4 and 5.
    for (; i + 6 <= count; i += 4, in += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_and_si128(PixelLanes(in), low), top));
    WidenBgrTail(in, out, i, count, fourth);
}

void WidenRgbSse2(const std::uint8_t* in, std::uint32_t* out, std::uint32_t count) {
    std::uint32_t i = 0;
    const __m128i green = _mm_set1_epi32(0x0000FF00);
    const __m128i red = _mm_set1_epi32(0x00FF0000);
    const __m128i blue = _mm_set1_epi32(0x000000FF);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 6 <= count; i += 4, in += 12) {
        const __m128i lanes = PixelLanes(in);  // red, green, blue
        // Green stays in place, shifting left by 16 moves byte 0 up to bits 16 to 23, and shifting
        // right by 16 brings byte 2 down to the lowest byte.
        const __m128i swapped = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(lanes, green), _mm_and_si128(_mm_slli_epi32(lanes, 16), red)),
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(lanes, 16), blue), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), swapped);
    }
    WidenRgbTail(in, out, i, count);
}

constexpr ThreeBytePixelKernels kSse2 = {&WidenBgrSse2, &WidenRgbSse2};
#endif

// Indexed by KernelSet. Only the first slot, plus the second on x86 builds, has kernels, and the
// rest are null.
constexpr platform::KernelTable<const ThreeBytePixelKernels*> kVariants = {
    &kPortable,
#if QV_KERNELS_X86
    &kSse2,
#else
    nullptr,
#endif
    nullptr, nullptr, nullptr};

}  // namespace

// Null for a set that has no variant here.
const ThreeBytePixelKernels* ThreeBytePixelKernelsVariant(platform::KernelSet set) {
    return kVariants[static_cast<int>(set)];
}

const ThreeBytePixelKernels& ChosenThreeBytePixelKernels() {
    // Chosen once, on the first call, and kept for the rest of the process.
    static const ThreeBytePixelKernels* const chosen = platform::ChooseKernel(kVariants);
    return *chosen;
}

}  // namespace qv

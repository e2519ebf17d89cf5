/*
 * Tracks, per thread, the innermost live OpaqueColourRows through a chain of outer_ links, so
 * TakeOpaqueColourRows marks only that scope as taken. ClearTopBytes zeroes the fourth byte of
 * each four-byte pixel, either for one row or row by row for a whole record.
 */
#include "image/opaque_colour_rows.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {
namespace {

// The innermost open scope on this thread, or null when none is open; each scope's outer_ holds
// the one it hides.
thread_local OpaqueColourRows* t_open = nullptr;

}  // namespace

// The constructor pushes and the destructor pops, which restores the chain only when scopes end in
// the reverse order of their start, as nested locals do.
OpaqueColourRows::OpaqueColourRows() : outer_(t_open) { t_open = this; }

OpaqueColourRows::~OpaqueColourRows() { t_open = outer_; }

bool TakeOpaqueColourRows() {
    if (t_open == nullptr) return false;
    t_open->taken_ = true;
    return true;
}

// Four pixels at a time: a byte store per pixel cost a tenth of decoding.
void ClearTopBytes(std::uint8_t* row, std::uint32_t width) {
    std::size_t x = 0;
#if defined(__SSE2__)
    // Each 32-bit lane keeps its low three bytes and loses the fourth. For example, with width 10
    // the vector loop does pixels 0 to 7 and the scalar loop does 8 and 9.
    const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= width; x += 4) {
        auto* p = reinterpret_cast<__m128i*>(row + 4 * x);
        _mm_storeu_si128(p, _mm_and_si128(_mm_loadu_si128(p), keep));
    }
#endif
    for (; x < width; ++x) row[4 * x + 3] = 0;
}

void ClearTopBytes(const DecodedImage& image) {
    auto* pixels = static_cast<std::uint8_t*>(image.pixels);
    // A record without pixels is left alone.
    if (pixels == nullptr) return;
    for (std::uint32_t y = 0; y < image.height; ++y)
        ClearTopBytes(pixels + static_cast<std::size_t>(y) * image.rowPitch, image.width);
}

}  // namespace qv

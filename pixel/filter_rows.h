// Working rows of the resampling filters: allocation that reports failure
// instead of throwing, and the per-pixel arithmetic they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixel/pixel_codec.h"

namespace qv::detail {

template <typename T>
using Owned = std::unique_ptr<T[]>;

// `count` elements (at least one), or null when they cannot be had.
template <typename T>
Owned<T> NewArray(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
    return Owned<T>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

// a × b when the product of FloatPixels still fits in memory sizes.
inline bool PixelCount(std::size_t a, std::size_t b, std::size_t* out) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max() / sizeof(FloatPixel);
    if (a != 0 && b > kMax / a) return false;
    *out = a * b;
    return true;
}

inline void ZeroPixels(FloatPixel* row, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) row[i] = FloatPixel{0.0f, 0.0f, 0.0f, 0.0f};
}

#if defined(__SSE2__)
inline __m128 LoadPixel(const FloatPixel& p) { return _mm_loadu_ps(&p.r); }
inline void StorePixel(FloatPixel& p, __m128 v) { _mm_storeu_ps(&p.r, v); }
#endif

// out[i] += in[i] × weight for `count` pixels.
inline void AddWeightedRow(FloatPixel* out, const FloatPixel* in, float weight, std::size_t count) {
#if defined(__SSE2__)
    const __m128 w = _mm_set1_ps(weight);
    for (std::size_t i = 0; i < count; ++i)
        StorePixel(out[i], _mm_add_ps(LoadPixel(out[i]), _mm_mul_ps(LoadPixel(in[i]), w)));
#else
    for (std::size_t i = 0; i < count; ++i) {
        out[i].r += in[i].r * weight;
        out[i].g += in[i].g * weight;
        out[i].b += in[i].b * weight;
        out[i].a += in[i].a * weight;
    }
#endif
}

// out[i] = w0 × a[i] + w1 × b[i], in that order of operations.
inline void BlendRows(FloatPixel* out, const FloatPixel* a, float w0, const FloatPixel* b, float w1,
                      std::size_t count) {
#if defined(__SSE2__)
    const __m128 v0 = _mm_set1_ps(w0);
    const __m128 v1 = _mm_set1_ps(w1);
    for (std::size_t i = 0; i < count; ++i)
        StorePixel(out[i], _mm_add_ps(_mm_mul_ps(v0, LoadPixel(a[i])), _mm_mul_ps(v1, LoadPixel(b[i]))));
#else
    for (std::size_t i = 0; i < count; ++i) {
        out[i].r = w0 * a[i].r + w1 * b[i].r;
        out[i].g = w0 * a[i].g + w1 * b[i].g;
        out[i].b = w0 * a[i].b + w1 * b[i].b;
        out[i].a = w0 * a[i].a + w1 * b[i].a;
    }
#endif
}

// Keeps sums of weighted pixels inside the values the source can hold (the
// weights of a pixel add to 1 only up to rounding).
inline void ClampToRange(FloatPixel* row, std::size_t count, ChannelRange range) {
    const auto clamp = [](float v, float lo, float hi) {
        v = v >= lo ? v : lo;
        return v <= hi ? v : hi;
    };
    switch (range) {
    case ChannelRange::Unsigned:
        for (std::size_t i = 0; i < count; ++i)
            row[i] = {clamp(row[i].r, 0, 1), clamp(row[i].g, 0, 1), clamp(row[i].b, 0, 1), clamp(row[i].a, 0, 1)};
        break;
    case ChannelRange::SignedXyz:
        for (std::size_t i = 0; i < count; ++i)
            row[i] = {clamp(row[i].r, -1, 1), clamp(row[i].g, -1, 1), clamp(row[i].b, -1, 1), clamp(row[i].a, 0, 1)};
        break;
    case ChannelRange::Signed:
        for (std::size_t i = 0; i < count; ++i)
            row[i] = {clamp(row[i].r, -1, 1), clamp(row[i].g, -1, 1), clamp(row[i].b, -1, 1), clamp(row[i].a, -1, 1)};
        break;
    case ChannelRange::Float:
        break;
    }
}

}  // namespace qv::detail

// Working rows of the resampling filters: allocation that reports failure
// instead of throwing, and the per-pixel arithmetic they share (the row
// kernels in filter_row_kernels.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "pixel/filter_row_kernels.h"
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

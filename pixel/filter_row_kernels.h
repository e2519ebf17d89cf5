// The arithmetic the resampling filters run on rows of FloatPixels, as a
// kernel set with a portable and an SSE2 variant. Both do the same single
// precision operations in the same order, so they give the same floats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/filter_weights.h"
#include "pixel/pixel_codec.h"
#include "platform/cpu/kernel_choice.h"

namespace qv::detail {

struct FilterRowKernels {
    // out[i] += in[i] × weight for `count` pixels.
    void (*addWeightedRow)(FloatPixel* out, const FloatPixel* in, float weight, std::size_t count);
    // out[i] = w0 × a[i] + w1 × b[i], in that order of operations.
    void (*blendRows)(FloatPixel* out, const FloatPixel* a, float w0, const FloatPixel* b, float w1,
                      std::size_t count);
    // out[c] = sum of in[x] × w over the source pixels reaching c, in
    // increasing source order, for the first `destWidth` pixels.
    void (*gatherRow)(const GatheredWeights& columns, const FloatPixel* in, FloatPixel* out, std::uint32_t destWidth);
};

// The variant of `set`, or null where there is none.
const FilterRowKernels* FilterRowKernelsVariant(platform::KernelSet set);

// The variant this process chose (at its first call).
const FilterRowKernels& ChosenFilterRowKernels();

inline void AddWeightedRow(FloatPixel* out, const FloatPixel* in, float weight, std::size_t count) {
    ChosenFilterRowKernels().addWeightedRow(out, in, weight, count);
}

inline void BlendRows(FloatPixel* out, const FloatPixel* a, float w0, const FloatPixel* b, float w1,
                      std::size_t count) {
    ChosenFilterRowKernels().blendRows(out, a, w0, b, w1, count);
}

inline void GatherRow(const GatheredWeights& columns, const FloatPixel* in, FloatPixel* out, std::uint32_t destWidth) {
    ChosenFilterRowKernels().gatherRow(columns, in, out, destWidth);
}

}  // namespace qv::detail

// The texture options' pixel work on full-precision levels.
#include "texture_processing.h"

#include <algorithm>
#include <cmath>

namespace qv::tools {
namespace {

// Calls `visit(float* rgba)` for every texel of every slice.
template <typename Visit>
void ForEachTexel(const DecodedImage& level, Visit visit) {
    const std::uint32_t depth = level.depth != 0 ? level.depth : 1;
    auto* bytes = static_cast<std::uint8_t*>(level.pixels);
    for (std::uint32_t z = 0; z < depth; ++z)
        for (std::uint32_t y = 0; y < level.height; ++y) {
            auto* row = reinterpret_cast<float*>(bytes + std::size_t{z} * level.slicePitch +
                                                 std::size_t{y} * level.rowPitch);
            for (std::uint32_t x = 0; x < level.width; ++x) visit(row + 4 * std::size_t{x});
        }
}

float Clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

}  // namespace

void PremultiplyAlpha(DecodedImage* level) {
    ForEachTexel(*level, [](float* texel) {
        const float alpha = Clamp01(texel[3]);
        for (int c = 0; c < 3; ++c) texel[c] *= alpha;
    });
}

void RenormaliseNormals(DecodedImage* level) {
    ForEachTexel(*level, [](float* texel) {
        float v[3];
        for (int c = 0; c < 3; ++c) v[c] = 2.0f * texel[c] - 1.0f;
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(length > 1e-6f)) {
            v[0] = v[1] = 0.0f;
            v[2] = 1.0f;
        } else {
            for (float& c : v) c /= length;
        }
        for (int c = 0; c < 3; ++c) texel[c] = Clamp01(0.5f * v[c] + 0.5f);
    });
}

double AlphaCoverage(const DecodedImage& level, float reference, float scale) {
    // Compared as the 8-bit value the alpha is written as: one that rounds
    // to the reference counts.
    const float least = reference - 0.5f / 255.0f;
    std::uint64_t covered = 0, total = 0;
    ForEachTexel(level, [&](float* texel) {
        covered += std::min(texel[3] * scale, 1.0f) >= least ? 1 : 0;
        ++total;
    });
    return total != 0 ? static_cast<double>(covered) / static_cast<double>(total) : 0.0;
}

void KeepAlphaCoverage(DecodedImage* level, float reference, double coverage) {
    // The fraction only grows with the scale: bisect between a scale that
    // covers too little and one that covers enough.
    float low = 0.0f, high = 1.0f;
    while (AlphaCoverage(*level, reference, high) < coverage && high < 1024.0f) high *= 2.0f;
    for (int step = 0; step < 24; ++step) {
        const float middle = 0.5f * (low + high);
        if (AlphaCoverage(*level, reference, middle) < coverage) low = middle;
        else high = middle;
    }
    // Whichever end lands nearer: a level of few texels moves in steps.
    const double below = std::abs(AlphaCoverage(*level, reference, low) - coverage);
    const double above = std::abs(AlphaCoverage(*level, reference, high) - coverage);
    const float scale = below < above ? low : high;
    ForEachTexel(*level, [scale](float* texel) { texel[3] = std::min(texel[3] * scale, 1.0f); });
}

void ThresholdAlpha(DecodedImage* level, std::uint32_t threshold) {
    // Compared on the 8-bit scale the threshold is given in.
    ForEachTexel(*level, [threshold](float* texel) {
        const float alpha = std::round(Clamp01(texel[3]) * 255.0f);
        texel[3] = alpha < static_cast<float>(threshold) ? 0.0f : 1.0f;
    });
}

void MoveNormalXToAlpha(DecodedImage* level) {
    ForEachTexel(*level, [](float* texel) {
        texel[3] = texel[0];
        texel[0] = 0.0f;
        texel[2] = 0.0f;
    });
}

}  // namespace qv::tools

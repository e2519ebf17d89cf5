// The reference the BC4 encoder's searched levels are judged by: every pair
// of stored end points, in both palettes (eight levels when the first is
// greater, six levels and the range's ends otherwise), each value taking its
// nearest palette entry, rounded to whole steps as an 8-bit picture keeps
// it; the pair of least squared error wins. About 65 000
// trials a block: a test tool, not an encoder.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace qv::test {

// One unsigned BC4 block (8 bytes) for 16 values in 0..255, the best one
// any end points give, by the palette values the decoder computes.
inline std::array<std::uint8_t, 8> ExhaustiveBc4Block(const float* v) {
    float bestError = 1e30f;
    int bestE0 = 0, bestE1 = 0;
    for (int e0 = 0; e0 < 256; ++e0) {
        for (int e1 = 0; e1 < 256; ++e1) {
            const bool eight = e0 > e1;
            const int steps = eight ? 7 : 5;
            const float a = static_cast<float>(e0), span = static_cast<float>(e1 - e0);
            float total = 0;
            for (int i = 0; i < 16 && total < bestError; ++i) {
                // The nearest level: by projection, then its neighbours
                // (the decoder's division rounds each level on its own).
                float t = span != 0.0f ? (v[i] - a) * static_cast<float>(steps) / span : 0.0f;
                t = t < 0.0f ? 0.0f : t > static_cast<float>(steps) ? static_cast<float>(steps) : t;
                const int k = static_cast<int>(t + 0.5f);
                float best = 1e30f;
                for (int j = k - 1; j <= k + 1; ++j) {
                    if (j < 0 || j > steps) continue;
                    const float level = std::floor(
                        static_cast<float>((steps - j) * e0 + j * e1) / static_cast<float>(steps) + 0.5f);
                    const float d = level - v[i];
                    best = d * d < best ? d * d : best;
                }
                if (!eight) {
                    best = v[i] * v[i] < best ? v[i] * v[i] : best;
                    best = (255.0f - v[i]) * (255.0f - v[i]) < best ? (255.0f - v[i]) * (255.0f - v[i]) : best;
                }
                total += best;
            }
            if (total < bestError) {
                bestError = total;
                bestE0 = e0;
                bestE1 = e1;
            }
        }
    }
    // The indices of the winner, in the stored order.
    const bool eight = bestE0 > bestE1;
    const int steps = eight ? 7 : 5;
    float palette[8];
    palette[0] = static_cast<float>(bestE0);
    palette[1] = static_cast<float>(bestE1);
    for (int j = 1; j < steps; ++j)
        palette[j + 1] = static_cast<float>((steps - j) * bestE0 + j * bestE1) / static_cast<float>(steps);
    if (!eight) {
        palette[6] = 0.0f;
        palette[7] = 255.0f;
    }
    std::uint64_t bits = 0;
    for (int i = 15; i >= 0; --i) {
        int pick = 0;
        for (int k = 1; k < 8; ++k)
            if ((palette[k] - v[i]) * (palette[k] - v[i]) < (palette[pick] - v[i]) * (palette[pick] - v[i])) pick = k;
        bits = bits << 3 | static_cast<std::uint64_t>(pick);
    }
    std::array<std::uint8_t, 8> block{static_cast<std::uint8_t>(bestE0), static_cast<std::uint8_t>(bestE1)};
    for (int k = 0; k < 6; ++k) block[2 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(bits >> (8 * k));
    return block;
}

}  // namespace qv::test

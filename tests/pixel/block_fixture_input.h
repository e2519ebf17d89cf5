// The pixels behind tests/data/pixel/fast_blocks.bin: 256 blocks of many
// kinds (noise, gradients, two colours, dark texels, soft and cut-out alpha),
// made deterministically so that the stored blocks can be compared with what
// the encoders give today.
#pragma once

#include <array>
#include <cstdint>

#include "pixel/pixel_codec.h"

namespace qv::test {

inline constexpr int kFixtureBlocks = 256;

// Builds block n of the fixture deterministically, so any change to the order or number of random
// draws below changes the blocks and breaks the match with the stored file.
inline std::array<FloatPixel, 16> FixtureBlock(int n) {
    // The seed constant is odd, so multiplying by n + 1 (1..256) never gives zero, the state
    // xorshift can never leave.
    std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(n + 1);
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    auto byte = [&]() { return static_cast<float>(next() & 255) / 255.0f; };
    // Rounds v to a byte, adds an offset in [-spread, spread] and clamps to 0..255; for v = 0.02
    // and spread 5, 5.6 truncates to 5, giving 0..10.
    auto near = [&](float v, int spread) {
        const int q = static_cast<int>(v * 255.0f + 0.5f) + static_cast<int>(next() % (2 * spread + 1)) - spread;
        return static_cast<float>(q < 0 ? 0 : (q > 255 ? 255 : q)) / 255.0f;
    };
    const FloatPixel c0{byte(), byte(), byte(), byte()}, c1{byte(), byte(), byte(), byte()};
    std::array<FloatPixel, 16> px{};
    for (int i = 0; i < 16; ++i) {
        // Rises across the diagonal: 0 at pixel 0, (3 + 3) / 6 = 1 at pixel 15.
        const float t = static_cast<float>((i & 3) + (i >> 2)) / 6.0f;
        FloatPixel p{};
        // Eight kinds, each taking 32 of the 256 blocks.
        switch (n % 8) {
            case 0: p = {byte(), byte(), byte(), 1.0f}; break;
            case 1:
                p = {near(c0.r + (c1.r - c0.r) * t, 3), near(c0.g + (c1.g - c0.g) * t, 3),
                     near(c0.b + (c1.b - c0.b) * t, 3), 1.0f};
                break;
            case 2: p = (next() & 1) ? FloatPixel{c0.r, c0.g, c0.b, 1.0f} : FloatPixel{c1.r, c1.g, c1.b, 1.0f}; break;
            case 3: p = {near(c0.r, 20), near(c0.g, 20), near(c0.b, 20), byte()}; break;
            // When next() & 3 is 0, about one texel in four, alpha falls near 0.2.
            case 4: p = {near(c1.r, 10), near(c1.g, 10), near(c1.b, 10), (next() & 3) ? 1.0f : near(0.2f, 50)}; break;
            case 5: p = c0; break;
            case 6: p = {near(0.02f, 5), near(0.02f, 5), near(0.02f, 5), 1.0f}; break;
            default:
                p = {near(c0.r + (c1.r - c0.r) * t, 2), near(c0.g, 8), near(c1.b, 8), near(c0.a + (c1.a - c0.a) * t, 2)};
                break;
        }
        px[static_cast<std::size_t>(i)] = p;
    }
    return px;
}

}  // namespace qv::test

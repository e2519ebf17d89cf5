// The 2048 x 2048 photo-like picture the block codec benchmarks encode: made
// deterministically, so every run and every peer sees the same pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qv::bench {

inline constexpr std::uint32_t kSize = 2048;

// A smooth fractal landscape of colour with hard-edged shapes and some grain:
// what a photograph holds, made deterministically. A8R8G8B8, opaque like a
// photograph; `softAlpha` is the same picture with soft-edged alpha shapes,
// for a measure of the DXT5 alpha fit.
struct Photo {
    std::vector<std::uint32_t> argb;
    std::vector<std::uint32_t> softAlpha;
    Photo() : argb(std::size_t{kSize} * kSize), softAlpha(argb.size()) {
        auto hash = [](std::uint32_t x, std::uint32_t y, std::uint32_t s) {
            std::uint32_t h = x * 374761393u + y * 668265263u + s * 2246822519u;
            h = (h ^ (h >> 13)) * 1274126177u;
            return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
        };
        auto noise = [&](float x, float y, std::uint32_t s) {
            const auto xi = static_cast<std::uint32_t>(x), yi = static_cast<std::uint32_t>(y);
            float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
            fx = fx * fx * (3 - 2 * fx);
            fy = fy * fy * (3 - 2 * fy);
            const float a = hash(xi, yi, s), b = hash(xi + 1, yi, s), c = hash(xi, yi + 1, s),
                        d = hash(xi + 1, yi + 1, s);
            return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
        };
        auto fractal = [&](float x, float y, std::uint32_t s) {
            float sum = 0, amplitude = 0.5f, f = 1.0f / 256.0f;
            for (int octave = 0; octave < 6; ++octave, amplitude *= 0.5f, f *= 2.0f)
                sum += amplitude * noise(x * f, y * f, s + static_cast<std::uint32_t>(octave));
            return sum;
        };
        for (std::uint32_t y = 0; y < kSize; ++y) {
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                float luma = fractal(fx, fy, 1);
                const float warm = fractal(fx * 0.5f, fy * 0.5f, 11) - 0.5f;
                const float green = fractal(fx * 0.7f, fy * 0.7f, 21) - 0.5f;
                // A few hard edges: discs and a horizon.
                const float dx = fx - 700.0f, dy = fy - 800.0f, ex = fx - 1500.0f, ey = fy - 1300.0f;
                if (dx * dx + dy * dy < 300.0f * 300.0f) luma = luma * 0.5f + 0.45f;
                if (ex * ex + ey * ey < 180.0f * 180.0f) luma *= 0.4f;
                if (fy > 1700.0f + 40.0f * std::sin(fx * 0.01f)) luma = luma * 0.6f + 0.1f;
                const float grain = (hash(x, y, 99) - 0.5f) * 0.04f;
                auto channel = [](float v) {
                    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
                };
                const std::uint32_t r = channel(luma + warm * 0.6f + grain);
                const std::uint32_t g = channel(luma + green * 0.5f + grain);
                const std::uint32_t b = channel(luma - warm * 0.6f - green * 0.3f + grain);
                const std::uint32_t a = channel(fractal(fx * 2.0f, fy * 2.0f, 31) * 1.6f - 0.3f);
                argb[std::size_t{y} * kSize + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
                softAlpha[std::size_t{y} * kSize + x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
    }
};

inline const Photo& ThePhoto() {
    static const Photo photo;
    return photo;
}

}  // namespace qv::bench

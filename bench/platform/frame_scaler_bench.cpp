// Scaling a presented 800 x 600 frame to a full screen on the processor,
// against stb_image_resize (Debian's libstb) with its triangle filter, which
// is bilinear when enlarging, on the same picture in one process. Rounds run
// both sides back to back; the fastest round of each is kept and the ratio
// (our time / stb_image_resize's) printed.
#include <benchmark/benchmark.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/x11/frame_scaler.h"

namespace {

constexpr int kSourceWidth = 800, kSourceHeight = 600;

const std::vector<std::uint8_t>& Frame() {
    static const std::vector<std::uint8_t> frame = [] {
        std::vector<std::uint8_t> bytes(std::size_t(kSourceWidth) * kSourceHeight * 4);
        std::mt19937 random(5);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        return bytes;
    }();
    return frame;
}

template <typename Scale>
double Seconds(Scale&& scale) {
    const auto start = std::chrono::steady_clock::now();
    scale();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ScaleFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<std::uint8_t>& frame = Frame();
    std::vector<std::uint8_t> ours(std::size_t(width) * height * 4), theirs(ours.size());
    qv::platform::FrameScaler scaler;
    scaler.Prepare(kSourceWidth, kSourceHeight, width, height);
    double oursBest = 1e9, theirsBest = 1e9;
    for (auto _ : state) {
        const double o = Seconds([&] { scaler.Scale(frame.data(), 4 * kSourceWidth, ours.data(), 4 * width); });
        const double t = Seconds([&] {
            stbir_resize_uint8_generic(frame.data(), kSourceWidth, kSourceHeight, 4 * kSourceWidth, theirs.data(),
                                       width, height, 4 * width, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                       STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
        });
        oursBest = std::min(oursBest, o);
        theirsBest = std::min(theirsBest, t);
        state.SetIterationTime(o);
    }
    state.counters["ours_ms"] = 1e3 * oursBest;
    state.counters["stb_ms"] = 1e3 * theirsBest;
    state.counters["ratio"] = oursBest / theirsBest;
    state.counters["vector"] = scaler.vectorized() ? 1 : 0;
}

BENCHMARK(BM_ScaleFrame)->Args({1024, 768})->Args({960, 720})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();

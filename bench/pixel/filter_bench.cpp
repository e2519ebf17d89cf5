// Resampling a 2048 x 2048 A8R8G8B8 picture through the transfer's filters,
// against stb_image_resize (Debian's libstb) on the same picture, in one
// process. Each round runs both sides once, back to back, so that both meet
// the same machine load; the fastest round of each side is kept and the
// ratio (our time / stb_image_resize's time) printed at the end, with its
// goal. The triangle reduction also reports the most heap memory our
// transfer holds at once, beside the two pictures.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pixel/pixel_codec.h"
#include "quorvane/platform/win_types_global.h"
#include "quorvane/surface/surface_loading.h"
#include "surface/region_blit.h"

// ---- heap accounting: bytes held through operator new while counting ----

namespace {
bool g_counting = false;
std::int64_t g_held = 0;
std::int64_t g_peak = 0;
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (g_counting) {
        g_held += static_cast<std::int64_t>(malloc_usable_size(p));
        g_peak = std::max(g_peak, g_held);
    }
    return p;
}

void operator delete(void* p) noexcept {
    if (p != nullptr && g_counting) g_held -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::uint32_t kSource = 2048;
constexpr int kRounds = 7;

struct Picture {
    std::uint32_t size;
    std::vector<std::uint8_t> bytes;
    explicit Picture(std::uint32_t s) : size(s), bytes(std::size_t{s} * s * 4) {}
    std::uint32_t Pitch() const { return size * 4; }
    qv::PixelRegion Region() {
        qv::PixelRegion region;
        region.bits = bytes.data();
        region.format = D3DFMT_A8R8G8B8;
        region.rowPitch = Pitch();
        region.slicePitch = Pitch() * size;
        region.extent = region.box = qv::PixelBox{0, 0, size, size, 0, 1};
        return region;
    }
};

// Smooth gradients with some noise, alpha included.
const Picture& Source() {
    static const Picture picture = [] {
        Picture p(kSource);
        std::uint32_t seed = 2048;
        for (std::uint32_t y = 0; y < kSource; ++y)
            for (std::uint32_t x = 0; x < kSource; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const std::uint32_t v = ((x + y) / 16 & 0xFF) << 16 | (x / 8 & 0xFF) << 8 | (y / 8 & 0xFF) |
                                        (0xC0u + (seed >> 26)) << 24;
                std::memcpy(&p.bytes[(std::size_t{y} * kSource + x) * 4], &v, 4);
            }
        return p;
    }();
    return picture;
}

bool Ours(Picture& dest, DWORD filter) {
    Picture& source = const_cast<Picture&>(Source());
    qv::PixelRegion to = dest.Region();
    qv::PixelRegion from = source.Region();
    qv::RegionBlit blit;
    return blit.Blit(&to, &from, filter) >= 0;
}

bool Stb(Picture& dest, stbir_filter filter) {
    const Picture& source = Source();
    return stbir_resize_uint8_generic(source.bytes.data(), static_cast<int>(source.size), static_cast<int>(source.size),
                                      static_cast<int>(source.Pitch()), dest.bytes.data(), static_cast<int>(dest.size),
                                      static_cast<int>(dest.size), static_cast<int>(dest.Pitch()), 4,
                                      STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, filter, STBIR_COLORSPACE_LINEAR,
                                      nullptr) != 0;
}

struct Case {
    const char* name;
    std::uint32_t destSize;
    DWORD ours;
    stbir_filter stb;
    double goal;  // our time / stb_image_resize's time, at most
};

const Case kCases[] = {
    {"box 2048 -> 1024", 1024, qv::FilterBox, STBIR_FILTER_BOX, 0.5},
    {"triangle 2048 -> 1536 clamped", 1536, qv::FilterTriangle | qv::FilterClampU | qv::FilterClampV,
     STBIR_FILTER_TRIANGLE, 1.0},
    {"linear 2048 -> 1536 clamped", 1536, qv::FilterLinear | qv::FilterClampU | qv::FilterClampV,
     STBIR_FILTER_TRIANGLE, 1.0},
};

struct Result {
    double oursMs = 0, stbMs = 0;
    std::int64_t peakBytes = -1;
    double meanDifference = 0;  // per byte, between the two results
};
Result g_results[std::size(kCases)];

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_FilterAgainstStb(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    Picture ours(c.destSize);
    Picture stb(c.destSize);
    Source();
    using Clock = std::chrono::steady_clock;
    double bestOurs = 1e30, bestStb = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            Clock::time_point start = Clock::now();
            if (!Ours(ours, c.ours)) {
                state.SkipWithError("transfer failed");
                return;
            }
            bestOurs = std::min(bestOurs, Milliseconds(Clock::now() - start));
            start = Clock::now();
            if (!Stb(stb, c.stb)) {
                state.SkipWithError("stb_image_resize failed");
                return;
            }
            bestStb = std::min(bestStb, Milliseconds(Clock::now() - start));
            benchmark::DoNotOptimize(ours.bytes.data());
            benchmark::DoNotOptimize(stb.bytes.data());
        }
        state.SetIterationTime(bestOurs / 1000.0);
    }
    // Heap held by one transfer, beside the two pictures.
    g_held = 0;
    g_peak = 0;
    g_counting = true;
    Ours(ours, c.ours);
    g_counting = false;

    // The two results should be close pictures (the kernels differ slightly).
    double difference = 0;
    for (std::size_t i = 0; i < ours.bytes.size(); ++i) difference += std::abs(ours.bytes[i] - stb.bytes[i]);
    difference /= static_cast<double>(ours.bytes.size());

    Result& r = g_results[state.range(0)];
    r = {bestOurs, bestStb, g_peak, difference};
    state.counters["ours_ms"] = bestOurs;
    state.counters["stb_ms"] = bestStb;
    state.counters["ratio"] = bestOurs / bestStb;
    state.counters["peak_KiB"] = static_cast<double>(g_peak) / 1024.0;
    state.counters["mean_byte_difference"] = difference;
    state.SetLabel(c.name);
}

BENCHMARK(BM_FilterAgainstStb)->DenseRange(0, std::size(kCases) - 1)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// The most heap one transfer holds at once, beside the two pictures.
std::int64_t PeakHeap(std::uint32_t from, std::uint32_t to, DWORD filter) {
    Picture source(from);
    std::memcpy(source.bytes.data(), Source().bytes.data(), source.bytes.size());
    Picture dest(to);
    qv::PixelRegion toRegion = dest.Region();
    qv::PixelRegion fromRegion = source.Region();
    g_held = 0;
    g_peak = 0;
    g_counting = true;
    qv::RegionBlit blit;
    const HRESULT hr = blit.Blit(&toRegion, &fromRegion, filter);
    g_counting = false;
    return hr >= 0 ? g_peak : -1;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nour time / stb_image_resize time, fastest of %d interleaved rounds (lower is better)\n", kRounds);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Result& r = g_results[i];
        if (r.stbMs <= 0) continue;
        std::printf("  %-32s %6.3f (goal: at most %.1f)   ours %8.2f ms, stb_image_resize %8.2f ms, "
                    "our peak heap %.1f KiB, mean byte difference %.2f\n",
                    kCases[i].name, r.oursMs / r.stbMs, kCases[i].goal, r.oursMs, r.stbMs,
                    static_cast<double>(r.peakBytes) / 1024.0, r.meanDifference);
    }
    // Enlargements too: a destination row never waits for more than a few
    // source rows, nor a source row for more than a few destination rows.
    std::printf("\nour peak heap beside the two pictures (a row of 2048 FloatPixels is 32 KiB)\n");
    const struct {
        std::uint32_t from, to;
        DWORD filter;
        const char* name;
    } sizes[] = {
        {2048, 1536, qv::FilterTriangle | qv::FilterClampU | qv::FilterClampV, "triangle 2048 -> 1536 clamped"},
        {2048, 1536, qv::FilterTriangle, "triangle 2048 -> 1536 wrapped"},
        {256, 2048, qv::FilterTriangle, "triangle 256 -> 2048 wrapped"},
        {2048, 256, qv::FilterTriangle, "triangle 2048 -> 256 wrapped"},
        {256, 2048, qv::FilterLinear, "linear 256 -> 2048 wrapped"},
    };
    for (const auto& s : sizes)
        std::printf("  %-32s %8.1f KiB\n", s.name, static_cast<double>(PeakHeap(s.from, s.to, s.filter)) / 1024.0);
    return 0;
}

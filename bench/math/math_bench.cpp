// The math library against GLM in the same process: matrix product and
// 3-vector normalisation through the dispatch table, the SSE2 set's
// Vec3TransformCoordArray over a million points, and the half-float arrays
// against plain scalar loops over the same rules. Prints the ratios at the
// end (goals: product at most 1.5 x GLM's time, normalisation at most 2 x,
// array transform at least 1.5 x GLM's throughput, half arrays at least as
// fast as the plain loops).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "common/recording_reporter.h"
#include "math/half_float.h"
#include "math/math_test_hooks.h"
#include "quorvane/math/math.h"

namespace {

// Matrices or vectors handled per iteration; SetItemsProcessed multiplies the iteration count by
// it, so the items-per-second figures of both sides count single products or normalisations.
constexpr int kBatch = 1024;
// Elements per iteration of the array benchmarks: each Vec3 array then takes 12 MB, each float
// array 4 MB and each half array 2 MB.
constexpr std::uint32_t kPoints = 1000000;

// One generator with a fixed seed, shared by every setup below. Each call to Next advances it, so
// the values a benchmark gets depend on which benchmarks ran before it, and the two sides of a
// pair draw different numbers from the same range.
std::mt19937 g_random(12345);
// Uniform in [-2, 2), drawn from the shared generator.
float Next() { return std::uniform_real_distribution<float>(-2.0f, 2.0f)(g_random); }

// n matrices with all 16 entries drawn from Next, row by row; nothing makes them invertible or
// affine, and a plain product does not need either.
std::vector<qv::Matrix> Matrices(int n) {
    std::vector<qv::Matrix> m(n);
    for (auto& x : m)
        for (auto& row : x.m)
            for (float& e : row) e = Next();
    return m;
}

// Times batches of kBatch products out[i] = a[i] x b[i], output pointer first. DoNotOptimize and
// ClobberMemory make the compiler keep every store, so the loop is neither dropped nor moved out
// of the timed region.
void BM_Ours_MatrixMultiply(benchmark::State& state) {
    const auto a = Matrices(kBatch), b = Matrices(kBatch);
    std::vector<qv::Matrix> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) qv::MatrixMultiply(&out[i], &a[i], &b[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Builds the GLM inputs from the same kind of random floats; make_mat4 copies the 16 floats in
// order, and only the time of the product is compared.
void BM_Glm_MatrixMultiply(benchmark::State& state) {
    std::vector<glm::mat4> a(kBatch), b(kBatch), out(kBatch);
    const auto qa = Matrices(kBatch), qb = Matrices(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        a[i] = glm::make_mat4(&qa[i].m[0][0]);
        b[i] = glm::make_mat4(&qb[i].m[0][0]);
    }
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) out[i] = a[i] * b[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Inputs lie in the cube [-2, 2) on each axis. Writing into a separate output leaves the inputs
// unchanged between iterations, so every iteration does the same work.
void BM_Ours_Vec3Normalize(benchmark::State& state) {
    std::vector<qv::Vec3> in(kBatch), out(kBatch);
    for (auto& v : in) v = {Next(), Next(), Next()};
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) qv::Vec3Normalize(&out[i], &in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Glm_Vec3Normalize(benchmark::State& state) {
    std::vector<glm::vec3> in(kBatch), out(kBatch);
    for (auto& v : in) v = {Next(), Next(), Next()};
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) out[i] = glm::normalize(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// A million points in the same cube; each array benchmark calls this once during its setup,
// outside the timed loop.
std::vector<qv::Vec3> Points() {
    std::vector<qv::Vec3> p(kPoints);
    for (auto& v : p) v = {Next(), Next(), Next()};
    return p;
}

// A perspective matrix plus offsets. With row vectors, row 3 is what a point with w = 1 adds to
// each output, so x gains 0.25 and z gains 5 before the divide by w.
qv::Matrix Projection() {
    qv::Matrix m;
    qv::MatrixPerspectiveFovLH(&m, 1.0f, 1.333f, 0.5f, 100.0f);
    m.m[3][0] = 0.25f;
    m.m[3][2] += 5.0f;
    return m;
}

void BM_Ours_Vec3TransformCoordArray(benchmark::State& state) {
    // The table of functions the SSE2 set provides. A null entry means that set is not available
    // on this host, and the benchmark is skipped rather than measured through another set.
    const auto table = qv::math::FunctionsWrittenBy(qv::math::ImplementationSet::Sse2);
    if (!table.Vec3TransformCoordArray) {
        state.SkipWithError("no SSE2 set on this host");
        return;
    }
    const auto in = Points();
    std::vector<qv::Vec3> out(kPoints);
    const qv::Matrix m = Projection();
    for (auto _ : state) {
        // Strides of sizeof(Vec3) mean tightly packed input and output arrays; the whole million
        // goes through one call per iteration.
        table.Vec3TransformCoordArray(out.data(), sizeof(qv::Vec3), in.data(), sizeof(qv::Vec3), &m, kPoints);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Glm_Vec3TransformCoordArray(benchmark::State& state) {
    const auto points = Points();
    std::vector<glm::vec3> in(kPoints), out(kPoints);
    // The same points converted to glm::vec3, outside the timed loop.
    for (std::uint32_t i = 0; i < kPoints; ++i) in[i] = {points[i].x, points[i].y, points[i].z};
    // Our matrices are for row vectors: as a column-major GLM matrix the same
    // floats act on column vectors the same way.
    const qv::Matrix q = Projection();
    const glm::mat4 m = glm::make_mat4(&q.m[0][0]);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kPoints; ++i) {
            // Each point is taken as (x, y, z, 1); dividing by r.w brings it back to three
            // coordinates.
            const glm::vec4 r = m * glm::vec4(in[i], 1.0f);
            out[i] = glm::vec3(r) / r.w;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Floats in [-2000, 2000), inside the finite range of a half float (largest 65504), so no input
// overflows to infinity.
std::vector<float> Floats() {
    std::vector<float> f(kPoints);
    for (float& x : f) x = Next() * 1000.0f;
    return f;
}

void BM_Ours_FloatToHalfArray(benchmark::State& state) {
    const auto in = Floats();
    std::vector<std::uint16_t> out(kPoints);
    for (auto _ : state) {
        // Output first, then input and count; converts the whole million in one call.
        qv::FloatToHalfArray(out.data(), in.data(), kPoints);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Plain_FloatToHalfArray(benchmark::State& state) {
    const auto in = Floats();
    std::vector<std::uint16_t> out(kPoints);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kPoints; ++i) {
            std::uint32_t bits;
            // memcpy reads the float's bits without breaking the aliasing rules.
            std::memcpy(&bits, &in[i], 4);
            out[i] = qv::math::FloatBitsToHalf(bits);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Half bit patterns from a local linear congruential step seeded with 1. Unlike the shared
// generator, this gives both half-to-float benchmarks the same inputs on every run.
std::vector<std::uint16_t> Halves() {
    std::vector<std::uint16_t> h(kPoints);
    std::uint32_t x = 1;
    for (auto& v : h) {
        x = x * 1664525u + 1013904223u;
        // The top 16 bits of the 32-bit state, so any half pattern can appear, including
        // infinities, NaNs and subnormals.
        v = static_cast<std::uint16_t>(x >> 16);
    }
    return h;
}

void BM_Ours_HalfToFloatArray(benchmark::State& state) {
    const auto in = Halves();
    std::vector<float> out(kPoints);
    for (auto _ : state) {
        qv::HalfToFloatArray(out.data(), in.data(), kPoints);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Plain_HalfToFloatArray(benchmark::State& state) {
    const auto in = Halves();
    std::vector<float> out(kPoints);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kPoints; ++i) {
            // The scalar rule per element; its bits are then stored into the float through memcpy.
            const std::uint32_t bits = qv::math::HalfToFloatBits(in[i]);
            std::memcpy(&out[i], &bits, 4);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Each pair is registered ours first, then the peer. The names must keep the BM_<side>_<key> form
// that main looks up.
BENCHMARK(BM_Ours_MatrixMultiply);
BENCHMARK(BM_Glm_MatrixMultiply);
BENCHMARK(BM_Ours_Vec3Normalize);
BENCHMARK(BM_Glm_Vec3Normalize);
// Unit only changes how times are printed and stored. Both sides of each pair share a unit, so
// their ratio needs no conversion.
BENCHMARK(BM_Ours_Vec3TransformCoordArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glm_Vec3TransformCoordArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_FloatToHalfArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_FloatToHalfArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_HalfToFloatArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_HalfToFloatArray)->Unit(benchmark::kMillisecond);

// Keeps the processor time per iteration of every run for the ratios (the
// build machine is shared, so wall time says more about the neighbours).

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Prints to the console as usual, and also keeps the fastest processor time of each function
    // for the ratios below.
    qv::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // One line of the summary. key is the suffix both benchmark names share, and peer is the
    // middle part of the other side's name.
    struct Ratio {
        const char* key;
        const char* peer;  // "Glm" or "Plain"
        const char* goal;
    };
    const Ratio ratios[] = {{"MatrixMultiply", "Glm", "time ratio ours / GLM, goal at most 1.5"},
                            {"Vec3Normalize", "Glm", "time ratio ours / GLM, goal at most 2.0"},
                            {"Vec3TransformCoordArray", "Glm", "throughput ratio ours / GLM, goal at least 1.5"},
                            {"FloatToHalfArray", "Plain", "throughput ratio ours / plain loop, goal at least 1.0"},
                            {"HalfToFloatArray", "Plain", "throughput ratio ours / plain loop, goal at least 1.0"}};
    // For key MatrixMultiply and peer Glm, the names looked up are BM_Ours_MatrixMultiply and
    // BM_Glm_MatrixMultiply.
    for (const Ratio& r : ratios) {
        const qv::bench::RunFigures* ours = reporter.Find(std::string("BM_Ours_") + r.key);
        const qv::bench::RunFigures* peer = reporter.Find(std::string("BM_") + r.peer + "_" + r.key);
        // A pair is left out when either side was filtered away or failed, since the reporter
        // keeps neither.
        if (ours == nullptr || peer == nullptr || ours->cpu <= 0) continue;
        // A goal starting with "time" means ours / peer, where lower is better. Any other goal
        // means peer time / our time, which equals the throughput ratio because both sides handle
        // the same items per iteration. Example: ours 2 ms and GLM 3 ms give 1.5.
        const bool timeRatio = std::string(r.goal).rfind("time", 0) == 0;
        const double value = timeRatio ? ours->cpu / peer->cpu : peer->cpu / ours->cpu;
        std::printf("%-24s %.2f (%s)\n", r.key, value, r.goal);
    }
    return 0;
}

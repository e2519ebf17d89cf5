// LoadSurfaceFromFile of a 1024 x 768 8-bit RGB PNG into a 1024 x 768
// X8R8G8B8 scratch surface, against libpng alone decoding the same file from
// memory into BGRX rows. Both run in this process; the ratios are printed at
// the end (goal: at most 0.70): from the fastest of five repetitions of each
// side, and from the medians of a run that alternates the two.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/png_peer.h"
#include "common/recording_reporter.h"
#include "quorvane/platform/d3d9.h"
#include "quorvane/platform/win_types_global.h"
#include "quorvane/surface/surface_loading.h"

namespace {

constexpr std::uint32_t kWidth = 1024;
constexpr std::uint32_t kHeight = 768;

// A height-map-like picture: smooth hills with a little noise, the kind of
// file the viewer loads.
std::vector<std::uint8_t> MakePng() {
    std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const double h = 127.5 + 60.0 * std::sin(x * 0.013) * std::cos(y * 0.021) + 40.0 * std::sin((x + y) * 0.005);
            const int noise = static_cast<int>(seed >> 29) - 4;
            const int v = std::min(255, std::max(0, static_cast<int>(h) + noise));
            std::uint8_t* p = &rgb[(std::size_t{y} * kWidth + x) * 3];
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>((v * 3 + x / 4) & 0xFF);
            p[2] = static_cast<std::uint8_t>(255 - v);
        }
    }
    return qv::bench::EncodeRgbPng(rgb, kWidth, kHeight);
}

// A PNG file on disk and its bytes in memory.
struct PngFile {
    std::string label;
    std::vector<std::uint8_t> bytes;
    std::string path;
    bool temporary = false;

    ~PngFile() {
        if (temporary && !path.empty()) unlink(path.c_str());
    }
};

bool WriteTemporary(PngFile* file) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-heightmap-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    const bool ok = write(fd, file->bytes.data(), file->bytes.size()) == static_cast<ssize_t>(file->bytes.size());
    close(fd);
    file->path = pattern;
    file->temporary = true;
    return ok;
}

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

void BM_LibpngDecodeToBgrx(benchmark::State& state, const PngFile* file) {
    std::vector<std::uint8_t> bgrx;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        if (!qv::bench::DecodePngToBgrx(file->bytes, &bgrx, &rows)) state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(bgrx.data());
    }
}

void BM_LoadSurfaceFromFile(benchmark::State& state, const PngFile* file) {
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(qv::CreateHeadlessDevice(&device)) ||
        FAILED(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                   nullptr))) {
        state.SkipWithError("no NULLREF device or surface");
    } else {
        for (auto _ : state) {
            if (FAILED(qv::LoadSurfaceFromFile(surface, nullptr, nullptr, file->path.c_str(), nullptr, qv::FilterNone,
                                               0, nullptr)))
                state.SkipWithError("LoadSurfaceFromFile failed");
        }
    }
    if (surface != nullptr) surface->Release();
    if (device != nullptr) device->Release();
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double WallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Both sides in turn within one loop, so that whatever else runs on the
// machine disturbs them alike; the ratio of the medians is reported as the
// counters "ratio_real" and "ratio_cpu".
void BM_Interleaved(benchmark::State& state, const PngFile* file) {
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* surface = nullptr;
    std::vector<double> libpngReal, libpngCpu, oursReal, oursCpu;
    std::vector<std::uint8_t> bgrx;
    std::vector<png_bytep> rows;
    if (FAILED(qv::CreateHeadlessDevice(&device)) ||
        FAILED(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                   nullptr))) {
        state.SkipWithError("no NULLREF device or surface");
    } else {
        for (auto _ : state) {
            double wall = WallSeconds();
            double cpu = ThreadSeconds();
            if (!qv::bench::DecodePngToBgrx(file->bytes, &bgrx, &rows)) state.SkipWithError("libpng failed");
            libpngReal.push_back(WallSeconds() - wall);
            libpngCpu.push_back(ThreadSeconds() - cpu);
            wall = WallSeconds();
            cpu = ThreadSeconds();
            if (FAILED(qv::LoadSurfaceFromFile(surface, nullptr, nullptr, file->path.c_str(), nullptr, qv::FilterNone,
                                               0, nullptr)))
                state.SkipWithError("LoadSurfaceFromFile failed");
            oursReal.push_back(WallSeconds() - wall);
            oursCpu.push_back(ThreadSeconds() - cpu);
        }
        state.counters["ratio_real"] = Median(oursReal) / Median(libpngReal);
        state.counters["ratio_cpu"] = Median(oursCpu) / Median(libpngCpu);
    }
    if (surface != nullptr) surface->Release();
    if (device != nullptr) device->Release();
}

// Keeps the fastest time per iteration (real and CPU) of each benchmark over
// its repetitions: the least disturbed by other processes.

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // The viewer's own height map when the source tree is at hand, and a
    // noisier synthetic one, whose larger file costs more to map.
    std::vector<PngFile> files(2);
    files[0].label = "heightmap";
    files[0].path = QV_HEIGHTMAP_PNG;
    files[0].bytes = ReadWhole(files[0].path);
    files[1].label = "synthetic";
    files[1].bytes = MakePng();
    if (files[1].bytes.empty() || !WriteTemporary(&files[1])) files[1].bytes.clear();
    for (const PngFile& file : files) {
        if (file.bytes.empty()) continue;
        benchmark::RegisterBenchmark(("LibpngDecodeToBgrx/" + file.label).c_str(), BM_LibpngDecodeToBgrx, &file)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(false);
        benchmark::RegisterBenchmark(("LoadSurfaceFromFile/" + file.label).c_str(), BM_LoadSurfaceFromFile, &file)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(false);
        benchmark::RegisterBenchmark(("Interleaved/" + file.label).c_str(), BM_Interleaved, &file)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(3.0);
    }

    qv::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const PngFile& file : files) {
        const qv::bench::RunFigures* libpng = reporter.Find("LibpngDecodeToBgrx/" + file.label);
        const qv::bench::RunFigures* ours = reporter.Find("LoadSurfaceFromFile/" + file.label);
        if (libpng == nullptr || ours == nullptr || libpng->real <= 0.0) continue;
        std::printf("%s (%zu bytes): LoadSurfaceFromFile / libpng decode to BGRX = %.3f real, %.3f CPU "
                    "(goal: at most 0.70)\n",
                    file.label.c_str(), file.bytes.size(), ours->real / libpng->real, ours->cpu / libpng->cpu);
        const qv::bench::RunFigures* interleaved = reporter.Find("Interleaved/" + file.label);
        if (interleaved != nullptr && interleaved->counters.count("ratio_real") != 0 &&
            interleaved->counters.count("ratio_cpu") != 0)
            std::printf("%s, interleaved, medians: %.3f real, %.3f CPU\n", file.label.c_str(),
                        interleaved->counters.at("ratio_real"), interleaved->counters.at("ratio_cpu"));
    }
    return 0;
}

// quorvane-convert end to end, as a user runs it:
//
//   BatchJobs: 8 photo-like 2048 x 2048 PNGs into DXT1 DDS files with -j 1
//   and with -j 2, in alternating rounds; the ratio j2/j1 is printed (goal on
//   a two-core machine: at most 0.6). While the library has no DXT codec the
//   batch writes R5G6B5 instead, and says so.
//
//   Dxt5Mips: one 2048 x 2048 PNG into a DXT5 DDS with a full mip chain, us
//   beside nvcompress (nvtt) doing the same, in alternating rounds; the
//   ratio ours/nvcompress is printed. Skipped, with a message, while the
//   library cannot make DXT5 or mip chains, or when nvcompress is missing.
//
// Every figure is the fastest of the rounds (the machine may be shared).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quorvane/image/image_writer.h"
#include "quorvane/platform/d3d9.h"
#include "quorvane/surface/surface_loading.h"

namespace {

constexpr std::uint32_t kSide = 2048;
constexpr int kPhotos = 8;
constexpr int kRounds = 3;

std::string g_folder;

// A photo-like picture: smooth shapes, edges and grain, different per seed.
void WritePhoto(const std::string& path, std::uint32_t seed) {
    std::vector<std::uint32_t> pixels(std::size_t{kSide} * kSide);
    std::uint32_t noise = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double u = x / double(kSide), v = y / double(kSide);
            const double shade = 0.5 + 0.3 * std::sin(u * (7 + seed) + v * 3) * std::cos(v * 5 - u * seed);
            const bool edge = std::fmod(u * 9 + v * 4 + seed * 0.1, 1.0) < 0.5;
            const int grain = static_cast<int>(noise >> 28) - 8;
            const auto channel = [&](double scale, int offset) {
                return static_cast<std::uint32_t>(
                    std::clamp(static_cast<int>(255 * shade * scale) + (edge ? offset : 0) + grain, 0, 255));
            };
            pixels[std::size_t{y} * kSide + x] =
                0xFF000000u | channel(1.0, 30) << 16 | channel(0.8, -20) << 8 | channel(0.6, 10);
        }
    qv::DecodedImage image;
    image.format = D3DFMT_X8R8G8B8;
    image.width = image.height = kSide;
    image.depth = 1;
    image.rowPitch = kSide * 4;
    image.pixels = pixels.data();
    if (FAILED(qv::WriteImageToFile(image, qv::ImageFileFormat::Png, path.c_str())))
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

double RunSeconds(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1.0;
}

// Can the library write `format` (and, with `mips`, make a mip chain)?
bool LibraryCan(D3DFORMAT format, bool mips) {
    IDirect3DDevice9* device = nullptr;
    bool can = false;
    if (SUCCEEDED(qv::CreateHeadlessDevice(&device))) {
        const std::vector<std::uint32_t> source(16, 0xFF808080u);
        const RECT rect = {0, 0, 4, 4};
        IDirect3DSurface9* surface = nullptr;
        can = SUCCEEDED(device->CreateOffscreenPlainSurface(4, 4, format, D3DPOOL_SCRATCH, &surface, nullptr)) &&
              SUCCEEDED(qv::LoadSurfaceFromMemory(surface, nullptr, nullptr, source.data(), D3DFMT_A8R8G8B8, 16,
                                                  nullptr, &rect, qv::FilterNone, 0));
        if (surface != nullptr) surface->Release();
        if (can && mips) {
            surface = nullptr;
            can = SUCCEEDED(device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                                nullptr)) &&
                  SUCCEEDED(qv::LoadSurfaceFromMemory(surface, nullptr, nullptr, source.data(), D3DFMT_A8R8G8B8, 16,
                                                      nullptr, &rect, qv::FilterBox, 0));
            if (surface != nullptr) surface->Release();
        }
        device->Release();
    }
    return can;
}

void BatchJobs(benchmark::State& state) {
    const bool dxt = LibraryCan(D3DFMT_DXT1, false);
    const std::string format = dxt ? "DXT1" : "R5G6B5";
    if (!dxt) state.SetLabel("no DXT codec yet: R5G6B5 in place of DXT1");
    std::string inputs;
    for (int i = 0; i < kPhotos; ++i) inputs += " '" + g_folder + "/photo" + std::to_string(i) + ".png'";
    const auto command = [&](int jobs) {
        return std::string("'") + QV_CONVERT_TOOL + "' -q --force -f " + format + " -j " + std::to_string(jobs) +
               " -o '" + g_folder + "/out" + std::to_string(jobs) + "'" + inputs;
    };
    double best1 = 1e9, best2 = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double one = RunSeconds(command(1));
            const double two = RunSeconds(command(2));
            if (one < 0 || two < 0) {
                state.SkipWithError("quorvane-convert failed");
                return;
            }
            best1 = std::min(best1, one);
            best2 = std::min(best2, two);
        }
    }
    state.counters["j1_s"] = best1;
    state.counters["j2_s"] = best2;
    state.counters["j2_over_j1"] = best2 / best1;
    std::printf("BatchJobs (%d x %ux%u to %s): -j 1 %.3f s, -j 2 %.3f s, ratio %.3f (goal <= 0.6), %u processors\n",
                kPhotos, kSide, kSide, format.c_str(), best1, best2, best2 / best1,
                static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
}

void Dxt5Mips(benchmark::State& state) {
    if (!LibraryCan(D3DFMT_DXT5, true)) {
        state.SkipWithError("the library cannot make DXT5 with mip chains yet (DXT codecs and filters pending)");
        return;
    }
    if (std::system("command -v nvcompress >/dev/null 2>&1") != 0) {
        state.SkipWithError("nvcompress (libnvtt-bin) is not installed");
        return;
    }
    const std::string input = g_folder + "/photo0.png";
    const std::string ours = std::string("'") + QV_CONVERT_TOOL + "' -q --force -f DXT5 --mips all -j 1 -o '" +
                             g_folder + "/ours.dds' '" + input + "'";
    const std::string peer = "nvcompress -nocuda -bc3 '" + input + "' '" + g_folder + "/peer.dds' >/dev/null 2>&1";
    double bestOurs = 1e9, bestPeer = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double a = RunSeconds(ours);
            const double b = RunSeconds(peer);
            if (a < 0 || b < 0) {
                state.SkipWithError(a < 0 ? "quorvane-convert failed" : "nvcompress failed");
                return;
            }
            bestOurs = std::min(bestOurs, a);
            bestPeer = std::min(bestPeer, b);
        }
    }
    state.counters["ours_s"] = bestOurs;
    state.counters["nvcompress_s"] = bestPeer;
    state.counters["ours_over_nvcompress"] = bestOurs / bestPeer;
    std::printf("Dxt5Mips (%ux%u PNG to DXT5 + full mip chain): ours %.3f s, nvcompress %.3f s, ratio %.3f\n", kSide,
                kSide, bestOurs, bestPeer, bestOurs / bestPeer);
}

BENCHMARK(BatchJobs)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Dxt5Mips)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    char name[] = "/tmp/qv_convert_bench_XXXXXX";
    if (::mkdtemp(name) == nullptr) return 1;
    g_folder = name;
    for (int i = 0; i < kPhotos; ++i) WritePhoto(g_folder + "/photo" + std::to_string(i) + ".png", i + 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf '" + g_folder + "'").c_str());
    return 0;
}

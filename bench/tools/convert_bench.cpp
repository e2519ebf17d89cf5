// quorvane-convert end to end, as a user runs it:
//
//   BatchJobs: 8 photo-like 2048 x 2048 PNGs into DXT1 DDS files (with the
//   full mip chain a DDS output gets by default) with -j 1 and with -j 2, in
//   alternating rounds; the ratio j2/j1 is printed (goal on a two-core
//   machine: at most 0.6). While the library has no DXT codec the
//   batch writes R5G6B5 instead, and says so.
//
//   Dxt5Mips: one 2048 x 2048 PNG into a DXT5 DDS with a full mip chain, us
//   beside nvcompress (nvtt) doing the same, in alternating rounds; the
//   ratio ours/nvcompress is printed. Skipped, with a message, while the
//   library cannot make DXT5 or mip chains, or when nvcompress is missing.
//
//   Dxt1FullChain: one 2048 x 2048 photo into a DXT1 DDS with the full mip
//   chain (our default) at --quality normal, beside `nvcompress -fast -bc1`
//   (goal: at most 0.5 x its wall time), and the PSNR of every level of
//   both, each decoded by our decoder and measured against the same tool's
//   uncompressed chain (so that each is judged on its blocks, not on how its
//   mip filter differs from the other's). Goal: ours higher at every level.
//   The levels are also measured against one reference for both, the exact
//   box-filtered chain of the source, which judges filter and blocks
//   together as a user sees them.
//
// Every figure is the fastest of the rounds (the machine may be shared).
#include <benchmark/benchmark.h>
#include <squish.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quorvane/image/decoded_image.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/platform/d3d9.h"
#include "quorvane/platform/win_types_global.h"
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

// The processor time (user and system) the finished child processes took.
double ChildrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall time of `command`, -1 when it fails; `cpu`, when given, receives the
// processor time it took, which a machine busy with other work disturbs less.
double RunSeconds(const std::string& command, double* cpu = nullptr) {
    const double cpuBefore = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (cpu != nullptr) *cpu = ChildrenCpuSeconds() - cpuBefore;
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
               " -o '" + g_folder + "/out" + std::to_string(jobs) + "/'" + inputs;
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

// Every level of a DDS file's first face as 8-bit R, G, B: DXT1 levels
// decoded by libsquish (the integer palette most decoders and GPUs use, the
// one decoder for both tools' files), others by ours; empty when the file
// cannot be read.
std::vector<std::vector<std::uint8_t>> DecodedLevels(IDirect3DDevice9* device, const std::string& path) {
    std::vector<std::vector<std::uint8_t>> levels;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return levels;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    qv::DecodedImage image;
    if (bytes.empty() ||
        FAILED(qv::DecodeImageFile(&image, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, true)))
        return levels;
    for (const qv::DecodedImage* level = &image; level != nullptr; level = level->nextLevel) {
        if (level->format == D3DFMT_DXT1) {
            std::vector<std::uint8_t> rgba(std::size_t{level->width} * level->height * 4);
            squish::DecompressImage(rgba.data(), static_cast<int>(level->width), static_cast<int>(level->height),
                                    level->pixels, squish::kDxt1);
            std::vector<std::uint8_t> rgb;
            rgb.reserve(rgba.size() / 4 * 3);
            for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
            levels.push_back(std::move(rgb));
            continue;
        }
        IDirect3DSurface9* surface = nullptr;
        const RECT rect = {0, 0, static_cast<LONG>(level->width), static_cast<LONG>(level->height)};
        std::vector<std::uint8_t> rgb;
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(device->CreateOffscreenPlainSurface(level->width, level->height, D3DFMT_A8R8G8B8,
                                                          D3DPOOL_SCRATCH, &surface, nullptr)) &&
            SUCCEEDED(qv::LoadSurfaceFromMemory(surface, nullptr, nullptr, level->pixels, level->format,
                                                level->rowPitch, level->palette, &rect, qv::FilterNone, 0)) &&
            SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (std::uint32_t y = 0; y < level->height; ++y) {
                const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + std::size_t{y} * locked.Pitch;
                for (std::uint32_t x = 0; x < level->width; ++x)
                    rgb.insert(rgb.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x]});
            }
            surface->UnlockRect();
        }
        if (surface != nullptr) surface->Release();
        levels.push_back(std::move(rgb));
    }
    return levels;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return -1.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// PSNR of 8-bit values against exact (fractional) ones.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<double>& exact) {
    if (a.size() != exact.size() || a.empty()) return -1.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - exact[i]) * (a[i] - exact[i]);
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The chain a square power-of-two picture of R, G, B bytes ideally has:
// each level the exact mean of 2 x 2 texels of the one above, unrounded.
std::vector<std::vector<double>> ExactBoxChain(const std::vector<std::uint8_t>& rgb, std::uint32_t side) {
    std::vector<std::vector<double>> chain(1, std::vector<double>(rgb.begin(), rgb.end()));
    for (std::uint32_t s = side / 2; s >= 1; s /= 2) {
        const std::vector<double>& above = chain.back();
        std::vector<double> level(std::size_t{s} * s * 3);
        for (std::uint32_t y = 0; y < s; ++y)
            for (std::uint32_t x = 0; x < s; ++x)
                for (std::uint32_t c = 0; c < 3; ++c) {
                    const auto at = [&](std::uint32_t ay, std::uint32_t ax) {
                        return above[(std::size_t{ay} * 2 * s + ax) * 3 + c];
                    };
                    level[(std::size_t{y} * s + x) * 3 + c] =
                        (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1)) / 4;
                }
        chain.push_back(std::move(level));
    }
    return chain;
}

void Dxt1FullChain(benchmark::State& state) {
    if (std::system("command -v nvcompress >/dev/null 2>&1") != 0) {
        state.SkipWithError("nvcompress (libnvtt-bin) is not installed");
        return;
    }
    const std::string input = g_folder + "/photo0.png";
    // As a user runs it: every processor (the one file's levels are encoded
    // in bands on the processors the batch leaves over).
    const std::string convert = std::string("'") + QV_CONVERT_TOOL + "' -q --force ";
    const std::string ours = convert + "-f DXT1 --quality normal -o '" + g_folder + "/ours1.dds' '" + input + "'";
    const std::string peer = "nvcompress -nocuda -fast -bc1 '" + input + "' '" + g_folder + "/peer1.dds' >/dev/null 2>&1";
    double bestOurs = 1e9, bestPeer = 1e9, cpuOurs = 1e9, cpuPeer = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double cpuA = 0, cpuB = 0;
            const double a = RunSeconds(ours, &cpuA);
            const double b = RunSeconds(peer, &cpuB);
            if (a < 0 || b < 0) {
                state.SkipWithError(a < 0 ? "quorvane-convert failed" : "nvcompress failed");
                return;
            }
            bestOurs = std::min(bestOurs, a);
            bestPeer = std::min(bestPeer, b);
            cpuOurs = std::min(cpuOurs, cpuA);
            cpuPeer = std::min(cpuPeer, cpuB);
        }
    }
    // Each tool's uncompressed chain, the reference for its blocks.
    if (RunSeconds(convert + "-f A8R8G8B8 -o '" + g_folder + "/ours_ref.dds' '" + input + "'") < 0 ||
        RunSeconds("nvcompress -nocuda -rgb '" + input + "' '" + g_folder + "/peer_ref.dds' >/dev/null 2>&1") < 0) {
        state.SkipWithError("the uncompressed reference chains could not be made");
        return;
    }
    IDirect3DDevice9* device = nullptr;
    if (FAILED(qv::CreateHeadlessDevice(&device))) {
        state.SkipWithError("no headless device");
        return;
    }
    const auto oursLevels = DecodedLevels(device, g_folder + "/ours1.dds");
    const auto oursRef = DecodedLevels(device, g_folder + "/ours_ref.dds");
    const auto peerLevels = DecodedLevels(device, g_folder + "/peer1.dds");
    const auto peerRef = DecodedLevels(device, g_folder + "/peer_ref.dds");
    const auto source = DecodedLevels(device, input);
    device->Release();
    const std::size_t levels = std::min({oursLevels.size(), oursRef.size(), peerLevels.size(), peerRef.size()});
    std::printf("Dxt1FullChain (%ux%u photo to DXT1 + full chain, --quality normal vs nvcompress -fast -bc1):\n"
                "  wall: ours %.3f s, nvcompress %.3f s, ratio %.3f (goal <= 0.5)\n"
                "  processor time: ours %.3f s, nvcompress %.3f s, ratio %.3f\n  levels: ours %zu, nvcompress %zu\n",
                kSide, kSide, bestOurs, bestPeer, bestOurs / bestPeer, cpuOurs, cpuPeer, cpuOurs / cpuPeer,
                oursLevels.size(), peerLevels.size());
    int levelsAhead = 0;
    for (std::size_t n = 0; n < levels; ++n) {
        const double a = Psnr(oursLevels[n], oursRef[n]), b = Psnr(peerLevels[n], peerRef[n]);
        levelsAhead += a > b ? 1 : 0;
        std::printf("  level %2zu: PSNR ours %6.2f dB, nvcompress %6.2f dB%s\n", n, a, b, a > b ? "" : "  (not ahead)");
        state.counters["psnr_ours_" + std::to_string(n)] = a;
        state.counters["psnr_nvcompress_" + std::to_string(n)] = b;
    }
    state.counters["ours_s"] = bestOurs;
    state.counters["nvcompress_s"] = bestPeer;
    state.counters["ours_over_nvcompress"] = bestOurs / bestPeer;
    state.counters["cpu_ours_over_nvcompress"] = cpuOurs / cpuPeer;
    state.counters["levels_ahead"] = levelsAhead;
    std::printf("  ours ahead at %d of %zu levels (goal: all)\n", levelsAhead, levels);
    // What a user sees: each tool's level against one reference for both,
    // the exact box-filtered chain of the source picture (mip filter and
    // blocks judged together).
    if (!source.empty() && source[0].size() == std::size_t{kSide} * kSide * 3) {
        const auto exact = ExactBoxChain(source[0], kSide);
        int aheadOfExact = 0;
        const std::size_t common = std::min(levels, exact.size());
        for (std::size_t n = 0; n < common; ++n) {
            const double a = Psnr(oursLevels[n], exact[n]), b = Psnr(peerLevels[n], exact[n]);
            aheadOfExact += a > b ? 1 : 0;
            std::printf("  level %2zu against the source's exact box chain: ours %6.2f dB, nvcompress %6.2f dB%s\n", n,
                        a, b, a > b ? "" : "  (not ahead)");
        }
        state.counters["levels_ahead_of_exact_chain"] = aheadOfExact;
        std::printf("  against one reference for both: ours ahead at %d of %zu levels\n", aheadOfExact, common);
    }
}

BENCHMARK(BatchJobs)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Dxt5Mips)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Dxt1FullChain)->Iterations(1)->Unit(benchmark::kSecond);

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

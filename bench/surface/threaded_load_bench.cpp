// Eight 2048 x 2048 8-bit RGB PNG files loaded with LoadSurfaceFromFile into
// X8R8G8B8 scratch surfaces: by one thread, and by two threads taking four
// files each (each thread with its NULLREF device of its own). Both run in
// this process, in alternating rounds so that whatever else runs on the
// machine disturbs them alike; the ratio two threads / one thread is printed
// at the end (goal: at most 0.60), from the fastest round of each and from
// the median of the per-round ratios; with the ratio of processor time
// spent, which tells the cost of the split apart from a busy machine.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/png_peer.h"
#include "quorvane/platform/d3d9.h"
#include "quorvane/platform/win_types_global.h"
#include "quorvane/surface/surface_loading.h"

namespace {

constexpr std::uint32_t kSize = 2048;
constexpr int kFiles = 8;

// Hills with a little noise, different in every file, compressed as the
// viewer's height map is.
std::vector<std::uint8_t> MakePng(std::uint32_t seed) {
    std::vector<std::uint8_t> rgb(std::size_t{kSize} * kSize * 3);
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const double h = 127.5 + 60.0 * std::sin(x * 0.013 + seed % 7) * std::cos(y * 0.021) +
                             40.0 * std::sin((x + y) * 0.005);
            const int v = std::clamp(static_cast<int>(h) + static_cast<int>(seed >> 29) - 4, 0, 255);
            std::uint8_t* p = &rgb[(std::size_t{y} * kSize + x) * 3];
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>((v * 3 + x / 4) & 0xFF);
            p[2] = static_cast<std::uint8_t>(255 - v);
        }
    }
    return qv::bench::EncodeRgbPng(rgb, kSize, kSize);
}

// The eight files in the temporary folder, removed at the end.
struct PngFiles {
    std::vector<std::string> paths;
    ~PngFiles() {
        for (const std::string& path : paths) unlink(path.c_str());
    }
    bool Make() {
        for (int i = 0; i < kFiles; ++i) {
            const std::vector<std::uint8_t> bytes = MakePng(12345u + 977u * static_cast<std::uint32_t>(i));
            std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-threaded-XXXXXX").string();
            const int fd = mkstemp(pattern.data());
            if (fd < 0) return false;
            paths.push_back(pattern);
            const bool written = !bytes.empty() && write(fd, bytes.data(), bytes.size()) ==
                                                       static_cast<ssize_t>(bytes.size());
            close(fd);
            if (!written) return false;
        }
        return true;
    }
};

// A NULLREF device with one 2048 x 2048 X8R8G8B8 scratch surface, per thread.
class Loader {
public:
    explicit Loader(IDirect3D9* d3d) {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        if (SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_NULLREF, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                        &device_)))
            device_->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &surface_, nullptr);
    }
    ~Loader() {
        if (surface_ != nullptr) surface_->Release();
        if (device_ != nullptr) device_->Release();
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    bool Ready() const { return surface_ != nullptr; }
    // Loads files first, first + step, ... ; false when one fails.
    bool Load(const PngFiles& files, int first, int step) {
        bool ok = true;
        for (int i = first; i < kFiles; i += step)
            ok = SUCCEEDED(qv::LoadSurfaceFromFile(surface_, nullptr, nullptr, files.paths[i].c_str(), nullptr,
                                                   qv::FilterNone, 0, nullptr)) &&
                 ok;
        return ok;
    }

private:
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DSurface9* surface_ = nullptr;
};

double WallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = -1.0;  // negative when a load failed
    double cpu = 0.0;    // summed over the loading threads
};

// All eight files by `threads` threads.
Timing LoadAll(const PngFiles& files, Loader* const (&loaders)[2], int threads) {
    std::vector<char> ok(threads, 0);
    std::vector<double> cpu(threads, 0.0);
    const auto work = [&](int t) {
        const double start = ThreadCpuSeconds();
        ok[t] = loaders[t]->Load(files, t, threads);
        cpu[t] = ThreadCpuSeconds() - start;
    };
    const double start = WallSeconds();
    if (threads == 1) {
        work(0);
    } else {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) workers.emplace_back(work, t);
        for (std::thread& worker : workers) worker.join();
    }
    Timing timing;
    timing.wall = WallSeconds() - start;
    for (double c : cpu) timing.cpu += c;
    if (!std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; })) timing.wall = -1.0;
    return timing;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct Figures {
    double bestOne = 0.0, bestTwo = 0.0, medianRatio = 0.0;
    // Processor time of both loading threads over that of the lone thread:
    // what the split costs in work, whatever else keeps the cores busy. On
    // two otherwise idle cores the wall ratio comes to about half of it.
    double cpuRatio = 0.0;
};
Figures g_figures;

void BM_EightPngs(benchmark::State& state, const PngFiles* files, IDirect3D9* d3d) {
    const int threads = static_cast<int>(state.range(0));
    Loader first(d3d), second(d3d);
    Loader* const loaders[2] = {&first, &second};
    if (!first.Ready() || !second.Ready()) {
        state.SkipWithError("no NULLREF device or surface");
        return;
    }
    for (auto _ : state) {
        const Timing timing = LoadAll(*files, loaders, threads);
        if (timing.wall < 0.0) state.SkipWithError("LoadSurfaceFromFile failed");
        state.SetIterationTime(timing.wall);
    }
}

// One round = eight files by one thread, then by two; the ratio of each
// round and the fastest round of each side are kept.
void BM_Interleaved(benchmark::State& state, const PngFiles* files, IDirect3D9* d3d) {
    Loader first(d3d), second(d3d);
    Loader* const loaders[2] = {&first, &second};
    if (!first.Ready() || !second.Ready()) {
        state.SkipWithError("no NULLREF device or surface");
        return;
    }
    std::vector<double> one, two, ratios, cpuRatios;
    for (auto _ : state) {
        const Timing a = LoadAll(*files, loaders, 1);
        const Timing b = LoadAll(*files, loaders, 2);
        if (a.wall <= 0.0 || b.wall < 0.0 || a.cpu <= 0.0) {
            state.SkipWithError("LoadSurfaceFromFile failed");
            break;
        }
        one.push_back(a.wall);
        two.push_back(b.wall);
        ratios.push_back(b.wall / a.wall);
        cpuRatios.push_back(b.cpu / a.cpu);
        state.SetIterationTime(a.wall + b.wall);
    }
    if (ratios.empty()) return;
    g_figures.bestOne = *std::min_element(one.begin(), one.end());
    g_figures.bestTwo = *std::min_element(two.begin(), two.end());
    g_figures.medianRatio = Median(ratios);
    g_figures.cpuRatio = Median(cpuRatios);
    state.counters["ratio_best"] = g_figures.bestTwo / g_figures.bestOne;
    state.counters["ratio_median"] = g_figures.medianRatio;
    state.counters["cpu_ratio"] = g_figures.cpuRatio;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PngFiles files;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == nullptr || !files.Make()) {
        std::fprintf(stderr, "threaded_load_bench: cannot make the PNG files or the Direct3D object\n");
        return 1;
    }
    benchmark::RegisterBenchmark("EightPngs/threads", BM_EightPngs, &files, d3d)
        ->Arg(1)
        ->Arg(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("Interleaved/one_then_two_threads", BM_Interleaved, &files, d3d)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(9);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    d3d->Release();
    if (g_figures.bestOne > 0.0)
        std::printf("eight 2048 x 2048 PNGs: two threads / one thread = %.3f (fastest rounds: %.1f ms / %.1f ms), "
                    "%.3f (median of the rounds' ratios); goal: at most 0.60\n",
                    g_figures.bestTwo / g_figures.bestOne, g_figures.bestTwo * 1e3, g_figures.bestOne * 1e3,
                    g_figures.medianRatio);
    if (g_figures.cpuRatio > 0.0)
        std::printf("processor time of the two threads / of one thread = %.3f (median of the rounds); "
                    "on two idle cores the wall ratio comes to about half of it\n",
                    g_figures.cpuRatio);
    return 0;
}

// The viewer's frame loop (one pass of the main loop: a message,
// RenderFrame, UpdateFrame) at 800 x 600 over the default height map, drawn
// by the processor renderer against the OpenGL renderer on the display's GL
// (Mesa's llvmpipe on a machine without a GPU), in one process. Both fly the
// same full camera circle (the viewer turns one radian a second: 2 pi
// seconds of its time, in equal steps), interleaved in rounds so that both
// meet the same machine load. Reports frames per second and the 95th
// percentile of frame time of each, and their ratios.
// Goal: processor / GL at least 3.0 in frame rate and in the percentile.
// Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "platform/test_hooks.h"

namespace {

using namespace qv::viewer;

constexpr int kFramesPerCircle = 240;
constexpr int kRounds = 12;  // 20 frames a renderer a round
constexpr int kFramesPerRound = kFramesPerCircle / kRounds;
constexpr std::uint32_t kStartTick = 100000;

// The viewer's whole state, so that two viewers (one per renderer) can take
// turns in one process.
struct ViewerState {
    bool windowed = true;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    Camera* camera = nullptr;
    IDirect3DSurface9* heightSurface = nullptr;
    IDirect3DVertexBuffer9** rowBuffers = nullptr;
    float elapsedSeconds = 0.0f;
    HWND window = nullptr;
    std::uint32_t tick = kStartTick;

    void Load() const {
        g_windowed = windowed;
        g_d3d = d3d;
        g_device = device;
        g_camera = camera;
        g_heightSurface = heightSurface;
        g_rowBuffers = rowBuffers;
        g_elapsedSeconds = elapsedSeconds;
    }
    void Save() {
        d3d = g_d3d;
        device = g_device;
        camera = g_camera;
        heightSurface = g_heightSurface;
        rowBuffers = g_rowBuffers;
        elapsedSeconds = g_elapsedSeconds;
    }
};

// A viewer set up as WinMain does, windowed, with the renderer `renderer`.
class Viewer {
public:
    Viewer(const char* renderer, bool glFinish) : glFinish_(glFinish) {
        qv::testing::SetRegistryString("QuorvaneRenderer", renderer);
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(QV_DEFAULT_HEIGHT_MAP).parent_path());
        state_.Load();
        state_.window = CreateViewerWindow(nullptr);
        InitDirect3D(state_.window);
        if (g_device) {
            SetupScene();
            qv::ShowWindow(state_.window, qv::SW_SHOWDEFAULT);
        }
        state_.Save();
        std::filesystem::current_path(previous);
        qv::testing::ClearRegistryValue("QuorvaneRenderer");
    }
    ~Viewer() {
        state_.Load();
        ReleaseScene();
        if (g_device) g_device->Release();
        if (g_d3d) g_d3d->Release();
        g_device = nullptr;
        g_d3d = nullptr;
        if (state_.window) qv::DestroyWindow(state_.window);
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    bool ok() const { return state_.device != nullptr; }

    // Passes of the main loop, each a step of the circle later than the
    // last; the time of each is added to *frameSeconds.
    void Run(int frames, std::vector<double>* frameSeconds) {
        using Clock = std::chrono::steady_clock;
        state_.Load();
        ResetFrameClock();
        qv::testing::OverrideTickCount(state_.tick);
        UpdateFrame();  // takes up the clock where this viewer left it
        for (int i = 0; i < frames; ++i) {
            const Clock::time_point start = Clock::now();
            qv::MSG message = {};
            if (qv::PeekMessageA(&message, nullptr, 0, 0, qv::PM_REMOVE)) qv::DispatchMessageA(&message);
            RenderFrame();
            if (glFinish_) glFinish();  // the GL's frame is done, as the processor's is at Present
            state_.tick += static_cast<std::uint32_t>(6283 / kFramesPerCircle);
            qv::testing::OverrideTickCount(state_.tick);
            UpdateFrame();
            frameSeconds->push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        state_.Save();
    }

private:
    ViewerState state_;
    bool glFinish_;
};

double Percentile95(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

double Sum(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum;
}

void BM_ViewerProcessorRendererAgainstGl(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    Viewer gl("opengl", true);
    Viewer processor("processor", false);
    if (!gl.ok() || !processor.ok()) {
        state.SkipWithError("no OpenGL or no processor device on this display");
        return;
    }
    std::vector<double> glFrames, processorFrames;
    {
        // Warm up: first frames, buffers uploaded.
        std::vector<double> ignored;
        gl.Run(2, &ignored);
        processor.Run(2, &ignored);
    }
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            gl.Run(kFramesPerRound, &glFrames);
            processor.Run(kFramesPerRound, &processorFrames);
        }
        state.SetIterationTime(Sum(processorFrames));
    }
    qv::testing::ResetTickCount();
    const double glSeconds = Sum(glFrames), processorSeconds = Sum(processorFrames);
    if (glSeconds > 0.0 && processorSeconds > 0.0) {
        const double glFps = static_cast<double>(glFrames.size()) / glSeconds;
        const double processorFps = static_cast<double>(processorFrames.size()) / processorSeconds;
        const double glP95 = Percentile95(glFrames), processorP95 = Percentile95(processorFrames);
        state.counters["gl_fps"] = glFps;
        state.counters["processor_fps"] = processorFps;
        state.counters["fps_ratio"] = processorFps / glFps;
        state.counters["gl_p95_ms"] = glP95 * 1000.0;
        state.counters["processor_p95_ms"] = processorP95 * 1000.0;
        state.counters["p95_ratio"] = processorP95 > 0.0 ? glP95 / processorP95 : 0.0;
    }
}

BENCHMARK(BM_ViewerProcessorRendererAgainstGl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

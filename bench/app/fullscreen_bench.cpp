// Frames per second of the viewer's frame loop (one pass of the main loop: a
// message, RenderFrame, UpdateFrame) full screen on a display without an
// 800 x 600 mode, where every Present scales the 800 x 600 back buffer to the
// screen, against the same loop in an 800 x 600 window. Both viewers live in
// one process, each with its own window and device; they take turns in
// interleaved rounds (the drawing one raised on top), starting each round at
// the same camera pose, so both meet the same machine load and draw the same
// frames (two poses, alternating by round). Goal: full screen / window frame
// rate at least 0.95.
//
// Run on a 1024 x 768 screen without a window manager:
//   xvfb-run -a -s "-screen 0 1024x768x24" viewer_fullscreen_bench
// The counters name the screen size the full-screen viewer covered.
#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/viewer.h"

namespace {

using namespace qv::viewer;

// Processor time of the whole process (the GL driver's threads included),
// in seconds: another tenant of a shared machine stretches wall-clock
// rounds but not this.
double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct RoundTime {
    double wall = 0.0;
    double processor = 0.0;
};

// One viewer's share of the viewer's global state, swapped in to draw.
struct ViewerState {
    HWND window = nullptr;
    bool windowed = true;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    Camera* camera = nullptr;
    IDirect3DSurface9* heightSurface = nullptr;
    IDirect3DVertexBuffer9** rowBuffers = nullptr;

    void MakeCurrent() const {
        g_windowed = windowed;
        g_d3d = d3d;
        g_device = device;
        g_camera = camera;
        g_heightSurface = heightSurface;
        g_rowBuffers = rowBuffers;
    }
    void TakeFromGlobals() {
        windowed = g_windowed;
        d3d = g_d3d;
        device = g_device;
        camera = g_camera;
        heightSurface = g_heightSurface;
        rowBuffers = g_rowBuffers;
        g_d3d = nullptr;
        g_device = nullptr;
        g_camera = nullptr;
        g_heightSurface = nullptr;
        g_rowBuffers = nullptr;
    }
};

// A viewer set up as WinMain sets it up, windowed or full screen, in the
// folder of the default height map.
class Viewer {
public:
    explicit Viewer(bool windowed) {
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(QV_DEFAULT_HEIGHT_MAP).parent_path());
        state_.window = CreateViewerWindow(nullptr);
        g_windowed = windowed;
        InitDirect3D(state_.window);
        if (g_device) {
            SetupScene();
            qv::ShowWindow(state_.window, qv::SW_SHOWDEFAULT);
        }
        state_.TakeFromGlobals();
        std::filesystem::current_path(previous);
    }
    ~Viewer() {
        state_.MakeCurrent();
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

    // Draws `frames` passes of the main loop from the camera pose at
    // `startSeconds`, on top of the other windows; returns the seconds taken.
    RoundTime Run(int frames, float startSeconds) {
        state_.MakeCurrent();
        qv::ShowWindow(state_.window, qv::SW_SHOW);  // raised over the other viewer
        g_elapsedSeconds = startSeconds;
        ResetFrameClock();
        Pass();  // settles the raise; not timed
        g_elapsedSeconds = startSeconds;
        ResetFrameClock();
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = ProcessSeconds();
        for (int frame = 0; frame < frames; ++frame) {
            Pass();
            glFinish();  // the frame is done, not only queued
        }
        RoundTime taken;
        taken.processor = ProcessSeconds() - processorStart;
        taken.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state_.TakeFromGlobals();
        return taken;
    }

    // Clears and presents `frames` empty frames: the cost of presenting
    // alone, scaling included. Returns the seconds taken.
    double PresentOnly(int frames) {
        state_.MakeCurrent();
        qv::ShowWindow(state_.window, qv::SW_SHOW);
        g_device->Present(nullptr, nullptr, nullptr, nullptr);
        glFinish();
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < frames; ++frame) {
            g_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0);
            g_device->Present(nullptr, nullptr, nullptr, nullptr);
            glFinish();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state_.TakeFromGlobals();
        return seconds;
    }

private:
    static void Pass() {
        qv::MSG message = {};
        if (qv::PeekMessageA(&message, nullptr, 0, 0, qv::PM_REMOVE)) qv::DispatchMessageA(&message);
        RenderFrame();
        UpdateFrame();
    }

    ViewerState state_;
};

constexpr int kRounds = 10;
constexpr int kFramesPerRound = 30;  // 300 frames a side

void BM_FullScreenScaledAgainstWindow(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    Viewer window(true);
    Viewer fullScreen(false);
    if (!window.ok() || !fullScreen.ok()) {
        state.SkipWithError("no Direct3D device (no display?)");
        return;
    }
    SDL_Rect screen{};
    SDL_GetDisplayBounds(0, &screen);
    // Totals, and the fastest round of each side: on a shared machine the
    // fastest rounds are the ones least disturbed by other work.
    double windowSeconds = 0.0, fullScreenSeconds = 0.0;
    double windowProcessor = 0.0, fullScreenProcessor = 0.0;
    double windowBest = 1e9, fullScreenBest = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // The same poses for both in a round; who goes first alternates.
            const float pose = 0.5f * static_cast<float>(round % 2);
            RoundTime windowRound, fullScreenRound;
            if (round % 2 == 0) {
                windowRound = window.Run(kFramesPerRound, pose);
                fullScreenRound = fullScreen.Run(kFramesPerRound, pose);
            } else {
                fullScreenRound = fullScreen.Run(kFramesPerRound, pose);
                windowRound = window.Run(kFramesPerRound, pose);
            }
            windowSeconds += windowRound.wall;
            fullScreenSeconds += fullScreenRound.wall;
            windowProcessor += windowRound.processor;
            fullScreenProcessor += fullScreenRound.processor;
            windowBest = std::min(windowBest, windowRound.wall);
            fullScreenBest = std::min(fullScreenBest, fullScreenRound.wall);
        }
        state.SetIterationTime(fullScreenSeconds);
    }
    const double frames = static_cast<double>(state.iterations()) * kRounds * kFramesPerRound;
    if (windowSeconds > 0.0 && fullScreenSeconds > 0.0) {
        state.counters["window_fps"] = frames / windowSeconds;
        state.counters["fullscreen_fps"] = frames / fullScreenSeconds;
        state.counters["ratio"] = windowSeconds / fullScreenSeconds;  // full-screen fps / window fps
        state.counters["ratio_best_round"] = windowBest / fullScreenBest;
        // Processor time a frame, window over full screen: the same ratio
        // as the frame rates' where the machine is not shared.
        state.counters["ratio_processor"] = windowProcessor / fullScreenProcessor;
    }
    state.counters["screen_w"] = screen.w;
    state.counters["screen_h"] = screen.h;
}

// Presenting alone (a cleared frame, no scene): milliseconds a frame in the
// window and full screen, and what scaling adds.
void BM_PresentFullScreenScaledAgainstWindow(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    Viewer window(true);
    Viewer fullScreen(false);
    if (!window.ok() || !fullScreen.ok()) {
        state.SkipWithError("no Direct3D device (no display?)");
        return;
    }
    constexpr int kPresentFrames = 50;
    double windowBest = 1e9, fullScreenBest = 1e9, total = 0.0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double w = window.PresentOnly(kPresentFrames);
            const double f = fullScreen.PresentOnly(kPresentFrames);
            windowBest = std::min(windowBest, w);
            fullScreenBest = std::min(fullScreenBest, f);
            total += f;
        }
        state.SetIterationTime(total);
    }
    state.counters["window_ms"] = 1000.0 * windowBest / kPresentFrames;
    state.counters["fullscreen_ms"] = 1000.0 * fullScreenBest / kPresentFrames;
    state.counters["scaling_ms"] = 1000.0 * (fullScreenBest - windowBest) / kPresentFrames;
}

BENCHMARK(BM_PresentFullScreenScaledAgainstWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FullScreenScaledAgainstWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

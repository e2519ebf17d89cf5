// Where tests find the last frame that Present showed. Only the testing build
// keeps it: in the library, devices copy no frame, register and retire for
// nothing, and no frame is ever read back. Also how presenting scales, which
// tests choose.
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/platform_internal.h"
#ifdef QV_TESTING_SEAMS
#include "platform/test_hooks.h"
#endif

#ifdef QV_TESTING_SEAMS
namespace {

struct LastFrame {
    std::mutex mutex;
    void* source = nullptr;
    qv::platform::PresentedFrameReader reader = nullptr;
    bool stored = false;
    qv::platform::PresentedFrame frame;
};

LastFrame& State() {
    static LastFrame state;
    return state;
}

std::atomic<bool> g_processorScaling{true};

}  // namespace

namespace qv::platform {

bool PresentedFramesWanted() { return true; }
bool ProcessorScalingAllowed() { return g_processorScaling; }

void SetPresentedFrameSource(void* source, PresentedFrameReader reader) {
    LastFrame& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.source = source;
    state.reader = reader;
    state.stored = false;
    state.frame = {};
}

void RetirePresentedFrameSource(void* source) {
    LastFrame& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.source != source) return;
    PresentedFrame frame;
    state.stored = state.reader != nullptr && state.reader(source, &frame);
    if (state.stored) state.frame = std::move(frame);
    state.source = nullptr;
    state.reader = nullptr;
}

}  // namespace qv::platform

namespace qv::testing {

void AllowProcessorScaling(bool allowed) { g_processorScaling = allowed; }

bool ReadLastPresentedFrame(PresentedFrame* frame) {
    if (frame == nullptr) return false;
    LastFrame& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.source != nullptr && state.reader != nullptr) return state.reader(state.source, frame);
    if (!state.stored) return false;
    *frame = state.frame;
    return true;
}

}  // namespace qv::testing

#else

namespace qv::platform {

bool PresentedFramesWanted() { return false; }
bool ProcessorScalingAllowed() { return true; }
void SetPresentedFrameSource(void* /*source*/, PresentedFrameReader /*reader*/) {}
void RetirePresentedFrameSource(void* /*source*/) {}

}  // namespace qv::platform

#endif

// OutputDebugStringA: standard error, a program's own handler, or a capture
// buffer for tests.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform_internal.h"
#include "platform/test_hooks.h"
#include "quorvane/platform/win_kernel.h"

namespace {

struct DebugOutput {
    std::mutex mutex;
    bool capture = false;
    std::vector<std::string> lines;
    qv::DebugOutputHandler handler = nullptr;
    void* context = nullptr;
};

DebugOutput& State() {
    static DebugOutput state;
    return state;
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr) return;
    DebugOutput& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.capture) {
        state.lines.emplace_back(text);
        return;
    }
    if (state.handler != nullptr) {
        state.handler(text, state.context);
        return;
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
}

namespace qv {

void SetDebugOutputHandler(DebugOutputHandler handler, void* context) {
    DebugOutput& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.handler = handler;
    state.context = handler != nullptr ? context : nullptr;
}

}  // namespace qv

namespace qv::testing {

void CaptureDebugOutput(bool capture) {
    DebugOutput& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.capture = capture;
    if (!capture) state.lines.clear();
}

std::vector<std::string> TakeDebugOutput() {
    DebugOutput& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::vector<std::string> out;
    out.swap(state.lines);
    return out;
}

}  // namespace qv::testing

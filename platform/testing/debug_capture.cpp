// Capturing the debug output for tests: a handler that keeps the lines in a
// buffer, installed through the library's own SetDebugOutputHandler.
#include <mutex>
#include <string>
#include <vector>

#include "platform/test_hooks.h"
#include "platform/win_kernel.h"

namespace {

struct Capture {
    std::mutex mutex;
    std::vector<std::string> lines;
};

Capture& Captured() {
    static Capture capture;
    return capture;
}

void Keep(const char* text, void* context) {
    Capture& capture = *static_cast<Capture*>(context);
    std::lock_guard<std::mutex> lock(capture.mutex);
    capture.lines.emplace_back(text);
}

}  // namespace

namespace qv::testing {

void CaptureDebugOutput(bool capture) {
    Capture& state = Captured();
    if (capture) {
        qv::SetDebugOutputHandler(&Keep, &state);
        return;
    }
    qv::SetDebugOutputHandler(nullptr, nullptr);
    std::lock_guard<std::mutex> lock(state.mutex);
    state.lines.clear();
}

std::vector<std::string> TakeDebugOutput() {
    Capture& state = Captured();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::vector<std::string> out;
    out.swap(state.lines);
    return out;
}

}  // namespace qv::testing

// OutputDebugStringA: standard error, or a program's own handler.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform_internal.h"
#include "platform/win_kernel.h"

namespace qv {

namespace {

// The handler and its context, read and written only under `mutex`, so a print never sees a new
// handler with an old context.
struct DebugOutput {
    std::mutex mutex;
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
    if (state.handler != nullptr) {
        // The handler runs with the mutex held, so it must not call OutputDebugStringA or
        // SetDebugOutputHandler.
        state.handler(text, state.context);
        return;
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
}


void SetDebugOutputHandler(DebugOutputHandler handler, void* context) {
    DebugOutput& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.handler = handler;
    // Clearing the handler also drops its context.
    state.context = handler != nullptr ? context : nullptr;
}

}  // namespace qv

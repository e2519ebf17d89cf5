// A monitor that keeps what tests look at: the last presented frame and
// every "DebugSetMute" call. Installed when a program that uses these hooks
// starts, so that devices keep their frames readable from the first one.
#include <mutex>
#include <utility>
#include <vector>

#include "platform/backends.h"
#include "platform/platform_internal.h"
#include "platform/test_hooks.h"

namespace qv::testing {
namespace {

// Keeps the latest source with its reader, so the last frame is read live while that source exists
// and is copied once when it retires.
class RecordingMonitor final : public platform::PlatformMonitor {
public:
    bool WantsPresentedFrames() override { return true; }

    // A new present discards any frame copied from an earlier source; no pixels are copied here,
    // only the means to read them later.
    void FramePresented(void* source, platform::PresentedFrameReader reader) override {
        std::lock_guard<std::mutex> lock(mutex_);
        source_ = source;
        reader_ = reader;
        stored_ = false;
        frame_ = {};
    }

    // Retiring any source but the latest is ignored. If the reader fails, stored_ stays false and
    // LastFrame reports no frame until the next present.
    void SourceRetired(void* source) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (source_ != source) return;
        PresentedFrame frame;
        stored_ = reader_ != nullptr && reader_(source, &frame);
        if (stored_) frame_ = std::move(frame);
        source_ = nullptr;
        reader_ = nullptr;
    }

    void DebugMuteSet(int mute) override {
        std::lock_guard<std::mutex> lock(mutex_);
        muteCalls_.push_back(mute);
    }

    // A live read from the current source comes first; the copy kept at retirement is the
    // fallback.
    bool LastFrame(PresentedFrame* frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (source_ != nullptr && reader_ != nullptr) return reader_(source_, frame);
        if (!stored_) return false;
        *frame = frame_;
        return true;
    }

    // The swap empties the record, so each call returns only the calls made since the previous
    // one.
    std::vector<int> TakeMuteCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> calls;
        calls.swap(muteCalls_);
        return calls;
    }

private:
    std::mutex mutex_;
    void* source_ = nullptr;
    platform::PresentedFrameReader reader_ = nullptr;
    bool stored_ = false;
    PresentedFrame frame_;
    std::vector<int> muteCalls_;
};

RecordingMonitor& Recorder() {
    static RecordingMonitor monitor;
    return monitor;
}

// Installs the monitor during static initialization, before any device can present its first
// frame.
const bool kInstalled = (platform::InstallPlatformMonitor(&Recorder()), true);

}  // namespace

bool ReadLastPresentedFrame(PresentedFrame* frame) {
    return frame != nullptr && kInstalled && Recorder().LastFrame(frame);
}

std::vector<int> TakeDebugSetMuteCalls() { return Recorder().TakeMuteCalls(); }

void SetDirect3DModuleLoaded(bool loaded) { platform::SetDirect3DModuleLoaded(loaded); }

}  // namespace qv::testing

// A clock that stands where a test puts it.
#include <atomic>

#include "platform/backends.h"
#include "platform/test_hooks.h"

namespace qv::testing {
namespace {

// Stands in for the kernel backend with a tick count that never advances: each read returns the
// value last stored, until a test stores another.
class StoppedClock final : public platform::KernelBackend {
public:
    std::uint32_t TickCount() override { return now.load(std::memory_order_relaxed); }
    std::atomic<std::uint32_t> now{0};
};

StoppedClock& Clock() {
    static StoppedClock clock;
    return clock;
}

}  // namespace

void OverrideTickCount(std::uint32_t milliseconds) {
    Clock().now.store(milliseconds, std::memory_order_relaxed);
    platform::InstallKernelBackend(&Clock());
}

// Installing no backend ends the override.
void ResetTickCount() { platform::InstallKernelBackend(nullptr); }

}  // namespace qv::testing

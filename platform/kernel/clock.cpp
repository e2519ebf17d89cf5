// GetTickCount over the kernel backend; the real one reads the monotonic
// clock.
#include <cstdint>
#include <ctime>

#include "platform/backends.h"
#include "platform/win_kernel.h"

namespace qv {

namespace platform {
namespace {

class MonotonicClock final : public KernelBackend {
public:
    std::uint32_t TickCount() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
        return static_cast<std::uint32_t>(ms);  // wraps after about 49.7 days, as callers expect
    }
};

}  // namespace

KernelBackend& RealKernel() {
    static MonotonicClock clock;
    return clock;
}

}  // namespace platform

DWORD GetTickCount() { return platform::Kernel().TickCount(); }

}  // namespace qv

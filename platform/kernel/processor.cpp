// Processor queries: CPUID, the feature word, IsProcessorFeaturePresent and
// GetSystemInfo, over the processor backend; the real one asks the processor
// itself. This is the one place where CPUID's leaves are read for features.
#include <unistd.h>


#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define QV_HAS_CPUID 1
#else
#define QV_HAS_CPUID 0
#endif

#include "platform/backends.h"
#include "platform/cpu/feature_word.h"
#include "platform/win_kernel.h"

namespace qv {

namespace {

bool RealCpuid(std::uint32_t leaf, qv::platform::CpuidResult* out) {
#if QV_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The highest leaf of the range that `leaf` is in; asking beyond it
    // reports zeros, as the test override does for unlisted leaves.
    const unsigned highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    if (highest != 0 && leaf <= highest) __cpuid_count(leaf, 0, a, b, c, d);
    *out = {a, b, c, d};
    return true;
#else
    (void)leaf;
    *out = {};
    return false;
#endif
}

std::uint64_t RealSavedRegisterState() {
#if QV_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || ((c >> 27) & 1u) == 0) return 0;  // no OSXSAVE
    std::uint32_t low = 0, high = 0;
    // XGETBV with ECX = 0 reads XCR0 (written as bytes: no -mxsave needed).
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
#else
    return 0;
#endif
}

class RealProcessorBackend final : public platform::ProcessorBackend {
public:
    bool Cpuid(std::uint32_t leaf, platform::CpuidResult* out) override { return RealCpuid(leaf, out); }
    std::uint64_t SavedRegisterState() override { return RealSavedRegisterState(); }
    // The system's answers are the processor's own: SSE, SSE2 and 3DNow! as
    // its feature word holds them.
    bool OsFeature(DWORD feature) override {
        static const std::uint32_t word = platform::DecodeCpuFeatures(AskProcessor(*this));
        switch (feature) {
            case PF_XMMI_INSTRUCTIONS_AVAILABLE: return (word & platform::kCpuSse) != 0;
            case PF_XMMI64_INSTRUCTIONS_AVAILABLE: return (word & platform::kCpuSse2) != 0;
            case PF_3DNOW_INSTRUCTIONS_AVAILABLE: return (word & platform::kCpu3DNow) != 0;
            default: return false;
        }
    }
    platform::ProcessorIdentity Identity() override {
#if QV_HAS_CPUID
        // x86 and x86-64 hosts report themselves as the Intel architecture of
        // processor level 6, as the platform does for every current processor.
        return {PROCESSOR_ARCHITECTURE_INTEL, 6};
#else
        return {PROCESSOR_ARCHITECTURE_UNKNOWN, 0};
#endif
    }
};

}  // namespace

namespace platform {

ProcessorBackend& RealProcessor() {
    static RealProcessorBackend processor;
    return processor;
}

bool Cpuid(std::uint32_t leaf, CpuidResult* out) {
    if (out == nullptr) return false;
    return Processor().Cpuid(leaf, out);
}

}  // namespace platform

BOOL IsProcessorFeaturePresent(DWORD feature) {
    return platform::Processor().OsFeature(feature) ? TRUE : FALSE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) return;
    *info = {};
    const long page = ::sysconf(_SC_PAGESIZE);
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096u;
    info->dwAllocationGranularity = info->dwPageSize;
    info->lpMinimumApplicationAddress = reinterpret_cast<void*>(static_cast<std::uintptr_t>(info->dwPageSize));
    info->lpMaximumApplicationAddress = reinterpret_cast<void*>(~std::uintptr_t{0} >> 1);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1u;
    info->dwActiveProcessorMask =
        info->dwNumberOfProcessors >= sizeof(std::uintptr_t) * 8
            ? ~std::uintptr_t{0}
            : (std::uintptr_t{1} << info->dwNumberOfProcessors) - 1;
    const platform::ProcessorIdentity identity = platform::Processor().Identity();
    info->wProcessorArchitecture = identity.architecture;
    info->wProcessorLevel = identity.level;
    if (identity.architecture == PROCESSOR_ARCHITECTURE_INTEL) info->dwProcessorType = 586;
}


}  // namespace qv

// Processor queries: CPUID, IsProcessorFeaturePresent and GetSystemInfo,
// over the processor backend; the real one asks the processor itself.
#include <unistd.h>


#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define QV_HAS_CPUID 1
#else
#define QV_HAS_CPUID 0
#endif

#include "platform/backends.h"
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

bool RealFeature(DWORD feature) {
    qv::platform::CpuidResult leaf1{}, extended{}, highest{};
    if (!RealCpuid(1, &leaf1)) return false;
    switch (feature) {
        case PF_XMMI_INSTRUCTIONS_AVAILABLE: return (leaf1.edx >> 25) & 1u;
        case PF_XMMI64_INSTRUCTIONS_AVAILABLE: return (leaf1.edx >> 26) & 1u;
        case PF_3DNOW_INSTRUCTIONS_AVAILABLE:
            RealCpuid(0x80000000u, &highest);
            if (highest.eax < 0x80000001u) return false;
            RealCpuid(0x80000001u, &extended);
            return (extended.edx >> 31) & 1u;
        default: return false;
    }
}

class RealProcessorBackend final : public platform::ProcessorBackend {
public:
    bool Cpuid(std::uint32_t leaf, platform::CpuidResult* out) override { return RealCpuid(leaf, out); }
    bool OsFeature(DWORD feature) override { return RealFeature(feature); }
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

std::uint32_t ProcessorFeatures() {
    CpuidResult r{};
    if (!Cpuid(0, &r) || r.eax == 0) return 0;
    const std::uint32_t highest = r.eax;
    std::uint32_t features = 0;
    if (highest >= 1 && Cpuid(1, &r)) {
        const auto edx = [&r](int bit) { return ((r.edx >> bit) & 1u) != 0; };
        const auto ecx = [&r](int bit) { return ((r.ecx >> bit) & 1u) != 0; };
        if (edx(23)) features |= kProcessorMmx;
        if (edx(25)) features |= kProcessorSse;
        if (edx(26)) features |= kProcessorSse2;
        if (ecx(0)) features |= kProcessorSse3;
        if (ecx(9)) features |= kProcessorSsse3;
        if (ecx(19)) features |= kProcessorSse41;
    }
    if (Cpuid(0x80000000u, &r) && r.eax >= 0x80000001u && Cpuid(0x80000001u, &r)) {
        if ((r.edx >> 31) & 1u) features |= kProcessor3DNow;
        if ((r.edx >> 30) & 1u) features |= kProcessor3DNowExt;
    }
    return features;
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

// The feature word of the processor in force, and the older bit set of the
// platform layer derived from it.
#include "platform/cpu/feature_word.h"

#include "platform/backends.h"
#include "platform/win_kernel.h"

namespace qv::platform {

// When leaf 0 does not answer, the answers keep their defaults with cpuid false, and
// DecodeCpuFeatures turns them into a word of 0. One result struct is reused for every leaf.
CpuidAnswers AskProcessor(ProcessorBackend& processor) {
    CpuidAnswers in;
    CpuidResult r{};
    if (!processor.Cpuid(0, &r)) return in;
    in.cpuid = true;
    in.leaf0Eax = r.eax;
    if (in.leaf0Eax >= 1 && processor.Cpuid(1, &r)) {
        in.leaf1Ecx = r.ecx;
        in.leaf1Edx = r.edx;
        // XCR0 is read only when leaf 1 reports OSXSAVE (ECX bit 27). Otherwise it stays 0, and no
        // AVX bit can be decoded.
        if (((in.leaf1Ecx >> 27) & 1u) != 0) in.xcr0 = processor.SavedRegisterState();
    }
    if (in.leaf0Eax >= 7 && processor.Cpuid(7, &r)) in.leaf7Ebx = r.ebx;
    if (processor.Cpuid(0x80000000u, &r)) in.extended0Eax = r.eax;
    // Leaf 0x80000001 is asked only when the highest extended leaf lies above 0x80000000.
    if (in.extended0Eax > 0x80000000u && processor.Cpuid(0x80000001u, &r)) in.extended1Edx = r.edx;
    return in;
}

std::uint32_t CpuFeatures() { return DecodeCpuFeatures(AskProcessor(Processor())); }

// Only eight instruction sets are carried into the older bits. SSE4.2, AVX, AVX2, FMA and
// kCpuAmdMmx have no counterpart here and are dropped.
std::uint32_t ProcessorFeatures() {
    const std::uint32_t word = CpuFeatures();
    std::uint32_t features = 0;
    if ((word & kCpuMmx) != 0) features |= kProcessorMmx;
    if ((word & kCpuSse) != 0) features |= kProcessorSse;
    if ((word & kCpuSse2) != 0) features |= kProcessorSse2;
    if ((word & kCpuSse3) != 0) features |= kProcessorSse3;
    if ((word & kCpuSsse3) != 0) features |= kProcessorSsse3;
    if ((word & kCpuSse41) != 0) features |= kProcessorSse41;
    if ((word & kCpu3DNow) != 0) features |= kProcessor3DNow;
    if ((word & kCpu3DNowExt) != 0) features |= kProcessor3DNowExt;
    return features;
}

}  // namespace qv::platform

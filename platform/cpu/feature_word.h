// The processor's features as one word: CPUID's leaves and the operating
// system's saved register state, decoded in one place. Every processor query
// of the library (the Windows-style ones, the math library's and the choice
// of pixel kernels) reads this word and nothing else.
#pragma once

#include <cstdint>

namespace qv::platform {

enum CpuFeature : std::uint32_t {
    kCpuCpuid = 1u << 0,           // the CPUID instruction answered
    kCpuStandardLeaves = 1u << 1,  // the highest standard leaf is above 0
    kCpuExtendedLeaves = 1u << 2,  // extended leaves above 0x80000000 exist
    kCpuMmx = 1u << 3,
    kCpuSse = 1u << 4,
    kCpuSse2 = 1u << 5,
    kCpuSse3 = 1u << 6,
    kCpuSsse3 = 1u << 7,
    kCpuSse41 = 1u << 8,
    kCpuSse42 = 1u << 9,
    kCpuAvx = 1u << 10,   // only with the system saving the YMM registers
    kCpuAvx2 = 1u << 11,  // likewise
    kCpuFma = 1u << 12,   // likewise
    kCpu3DNow = 1u << 13,
    kCpu3DNowExt = 1u << 14,
    kCpuAmdMmx = 1u << 15,  // AMD's MMX extensions
};

// The instruction-set bits: what a mask of QUORVANE_CPU_FEATURES can name.
constexpr std::uint32_t kCpuInstructionSets = kCpuMmx | kCpuSse | kCpuSse2 | kCpuSse3 | kCpuSsse3 | kCpuSse41 |
                                              kCpuSse42 | kCpuAvx | kCpuAvx2 | kCpuFma | kCpu3DNow |
                                              kCpu3DNowExt | kCpuAmdMmx;

// What the processor answered, leaf by leaf (zeros for a leaf beyond its
// range), and XCR0 as XGETBV reads it (0 when the system has not enabled
// XSAVE, which CPUID leaf 1 reports as OSXSAVE).
struct CpuidAnswers {
    bool cpuid = false;
    std::uint32_t leaf0Eax = 0;                 // highest standard leaf
    std::uint32_t leaf1Ecx = 0, leaf1Edx = 0;
    std::uint32_t leaf7Ebx = 0;                 // sub-leaf 0
    std::uint32_t extended0Eax = 0;             // highest extended leaf
    std::uint32_t extended1Edx = 0;
    std::uint64_t xcr0 = 0;
};

// The word for those answers: a pure function, so every described processor
// can be checked on any machine.
constexpr std::uint32_t DecodeCpuFeatures(const CpuidAnswers& in) {
    if (!in.cpuid) return 0;
    std::uint32_t word = kCpuCpuid;
    if (in.leaf0Eax == 0) return word;
    word |= kCpuStandardLeaves;
    const auto ecx = [&in](int bit) { return ((in.leaf1Ecx >> bit) & 1u) != 0; };
    const auto edx = [&in](int bit) { return ((in.leaf1Edx >> bit) & 1u) != 0; };
    if (edx(23)) word |= kCpuMmx;
    if (edx(25)) word |= kCpuSse;
    if (edx(26)) word |= kCpuSse2;
    if (ecx(0)) word |= kCpuSse3;
    if (ecx(9)) word |= kCpuSsse3;
    if (ecx(19)) word |= kCpuSse41;
    if (ecx(20)) word |= kCpuSse42;
    // AVX code may only run where the system saves the XMM and YMM state
    // across task switches (XCR0 bits 1 and 2, readable once OSXSAVE is set).
    const bool ymmSaved = ecx(27) && (in.xcr0 & 0x6u) == 0x6u;
    if (ymmSaved && ecx(28)) {
        word |= kCpuAvx;
        if (ecx(12)) word |= kCpuFma;
        if (in.leaf0Eax >= 7 && ((in.leaf7Ebx >> 5) & 1u) != 0) word |= kCpuAvx2;
    }
    if (in.extended0Eax > 0x80000000u) {
        word |= kCpuExtendedLeaves;
        // Taken whatever the vendor: only 3DNow! processors set these bits.
        if ((in.extended1Edx >> 31) & 1u) word |= kCpu3DNow;
        if ((in.extended1Edx >> 30) & 1u) word |= kCpu3DNowExt;
        if ((in.extended1Edx >> 22) & 1u) word |= kCpuAmdMmx;
    }
    return word;
}

class ProcessorBackend;

// Asks `processor` the leaves the word is decoded from.
CpuidAnswers AskProcessor(ProcessorBackend& processor);

// The word of the processor in force (the processor backend's answers; the
// testing build's described processors included).
std::uint32_t CpuFeatures();

}  // namespace qv::platform

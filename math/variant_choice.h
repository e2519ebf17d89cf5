// The choice of the math implementation set, as a pure function of what the
// registry, the operating system and the processor report. InitMathLibrary
// gathers these answers once and installs the set chosen here.
#pragma once

#include <cstdint>

#include "math/dispatch.h"
#include "math/processor.h"

namespace qv::math {

// Everything the choice depends on, read before choosing.
struct MathChoiceInputs {
    // "DisablePSGP" under the Direct3D key; 0 when absent or not a DWORD.
    std::uint32_t disablePsgp = 0;
    // "DisableQuorvanePSGP": when present as a DWORD it replaces "DisablePSGP".
    bool hasOwnSwitch = false;
    std::uint32_t ownSwitch = 0;
    // IsProcessorFeaturePresent answers.
    bool os3DNow = false;  // PF_3DNOW_INSTRUCTIONS_AVAILABLE
    bool osSse = false;    // PF_XMMI_INSTRUCTIONS_AVAILABLE
    // QuerySimdSupport bits from CPUID (kSimdSse, kSimdSse2).
    std::uint32_t simd = 0;
    // The program turned the processor's own sets off (SetMathProcessorVariants).
    bool programDisabled = false;
};

// The SSE2 set when CPUID reports SSE2, else the SSE set when the system
// reports SSE, else none: what the processor's Intel-style sets give.
constexpr MathVariantSet ChooseSseVariants(const MathChoiceInputs& in) {
    if ((in.simd & kSimdSse2) != 0) return MathVariantSet::Sse2;
    if (in.osSse) return MathVariantSet::Sse;
    return MathVariantSet::None;
}

// The set installed (`set`) and the one installed beneath it (`beneath`),
// which fills every entry `set` has no implementation of.
struct MathVariantChoice {
    MathVariantSet set = MathVariantSet::None;
    MathVariantSet beneath = MathVariantSet::None;

    constexpr bool operator==(const MathVariantChoice&) const = default;
};

// 1 disables every processor-specific set; 2 disables only the AMD sets.
// The AMD sets come first when the system reports 3DNow!, then SSE2 by CPUID,
// then SSE by the system's answer; otherwise the reference and x87 sets.
// The AMD sets lack many entries (here all of them), and a processor that
// reports 3DNow! and SSE2 keeps its SSE2 code there: the SSE set or the SSE2
// set lies beneath the AMD set.
constexpr MathVariantChoice ChooseMathVariants(const MathChoiceInputs& in) {
    const std::uint32_t disable = in.hasOwnSwitch ? in.ownSwitch : in.disablePsgp;
    if (disable == 1 || in.programDisabled) return {MathVariantSet::None, MathVariantSet::None};
    if (disable != 2 && in.os3DNow) return {MathVariantSet::Amd, ChooseSseVariants(in)};
    return {ChooseSseVariants(in), MathVariantSet::None};
}

}  // namespace qv::math

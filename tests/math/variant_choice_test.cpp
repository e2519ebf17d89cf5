// The math implementation choice as a function of the registry switches and
// the processor and system answers: every set, on any host.
#include <gtest/gtest.h>

#include "math/processor.h"
#include "math/variant_choice.h"

namespace qv::math {
namespace {

struct ChoiceCase {
    const char* what;
    MathChoiceInputs in;
    MathVariantSet expected;
    MathVariantSet beneath = MathVariantSet::None;  // fills what `expected` lacks
};

constexpr std::uint32_t kBoth = kSimdSse | kSimdSse2;

// Fields: disablePsgp, hasOwnSwitch, ownSwitch, os3DNow, osSse, simd, programDisabled.
const ChoiceCase kCases[] = {
    {"nothing reported", {0, false, 0, false, false, 0}, MathVariantSet::None},
    {"SSE by the system", {0, false, 0, false, true, kSimdSse}, MathVariantSet::Sse},
    {"SSE by the system only: CPUID bits do not pick SSE", {0, false, 0, false, false, kSimdSse}, MathVariantSet::None},
    {"SSE2 by CPUID", {0, false, 0, false, true, kBoth}, MathVariantSet::Sse2},
    {"SSE2 by CPUID even when the system denies SSE", {0, false, 0, false, false, kSimdSse2}, MathVariantSet::Sse2},
    {"3DNow! first, SSE2 beneath", {0, false, 0, true, true, kBoth}, MathVariantSet::Amd, MathVariantSet::Sse2},
    {"3DNow! first, SSE beneath", {0, false, 0, true, true, kSimdSse}, MathVariantSet::Amd, MathVariantSet::Sse},
    {"3DNow! alone", {0, false, 0, true, false, 0}, MathVariantSet::Amd, MathVariantSet::None},
    {"DisablePSGP=1 turns every set off", {1, false, 0, true, true, kBoth}, MathVariantSet::None},
    {"DisablePSGP=2 skips the AMD sets", {2, false, 0, true, true, kBoth}, MathVariantSet::Sse2},
    {"DisablePSGP=2 then SSE", {2, false, 0, true, true, kSimdSse}, MathVariantSet::Sse},
    {"other DisablePSGP values change nothing", {7, false, 0, true, false, 0}, MathVariantSet::Amd},
    {"own switch replaces DisablePSGP", {1, true, 0, false, true, kBoth}, MathVariantSet::Sse2},
    {"own switch 1", {0, true, 1, true, true, kBoth}, MathVariantSet::None},
    {"own switch 2", {0, true, 2, true, false, kSimdSse}, MathVariantSet::None},
    {"own switch 2 and SSE", {1, true, 2, true, true, kSimdSse}, MathVariantSet::Sse},
    {"the program's switch turns every set off", {0, false, 0, true, true, kBoth, true}, MathVariantSet::None},
};

TEST(MathVariantChoice, EveryCombinationOfSwitchesAndAnswers) {
    for (const ChoiceCase& c : kCases)
        EXPECT_EQ(ChooseMathVariants(c.in), (MathVariantChoice{c.expected, c.beneath})) << c.what;
}

// The choice is usable at compile time: it reads nothing but its record.
static_assert(ChooseMathVariants(MathChoiceInputs{}) == MathVariantChoice{});

}  // namespace
}  // namespace qv::math

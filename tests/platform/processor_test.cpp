// Processor queries: the real answers and the test override.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "math/library_queries.h"
#include "math/processor.h"
#include "math/math_test_hooks.h"
#include "platform/cpu/kernel_choice.h"
#include "platform/test_hooks.h"
#include "platform/win_kernel.h"

namespace qv::platform {
namespace {

// Each test here restores the real processor answers when it ends, so an override installed by one
// test cannot reach the next.
class ProcessorTest : public ::testing::Test {
protected:
    void TearDown() override { qv::testing::ResetProcessor(); }
};

TEST_F(ProcessorTest, RealProcessorAgreesWithItself) {
    qv::platform::CpuidResult leaf0{}, leaf1{};
#if defined(__x86_64__) || defined(__i386__)
    // Leaf 0's EAX is the highest standard leaf, which must be at least 1 for leaf 1 to be read.
    ASSERT_TRUE(qv::platform::Cpuid(0, &leaf0));
    EXPECT_GE(leaf0.eax, 1u);
    ASSERT_TRUE(qv::platform::Cpuid(1, &leaf1));
    // Bits 25 and 26 of leaf 1 EDX are the SSE and SSE2 bits, the same positions the constants in
    // the feature-word test use, and the system query must agree with each.
    EXPECT_EQ(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != 0, ((leaf1.edx >> 25) & 1u) != 0);
    EXPECT_EQ(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0, ((leaf1.edx >> 26) & 1u) != 0);
#if defined(__x86_64__)
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE)) << "every x86-64 processor has SSE";
#endif
    // A leaf beyond the highest reports zeros.
    qv::platform::CpuidResult beyond{1, 1, 1, 1};
    // Asking past the highest leaf still succeeds; only the values are zero.
    EXPECT_TRUE(qv::platform::Cpuid(leaf0.eax + 1, &beyond));
    EXPECT_EQ(beyond.eax | beyond.ebx | beyond.ecx | beyond.edx, 0u);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // On x86 builds the system info must report Intel architecture and processor level 6, whatever
    // the host processor is.
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(info.wProcessorLevel, 6);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_GT(info.dwPageSize, 0u);
#else
    // Without x86 there is no CPUID, so the query reports failure.
    EXPECT_FALSE(qv::platform::Cpuid(0, &leaf0));
#endif
    // A feature number the layer does not know answers false.
    EXPECT_FALSE(IsProcessorFeaturePresent(12345));
}

TEST_F(ProcessorTest, OverrideReplacesEveryAnswer) {
    qv::testing::ProcessorOverride answers;
    // Each entry is a leaf number followed by EAX, EBX, ECX and EDX; leaf 0 reports 1 as its
    // highest standard leaf, so leaf 1 is in range but unlisted.
    answers.leaves = {{0, 1, 0x68747541u, 0x444D4163u, 0x69746E65u},
                      {0x80000001u, 0, 0, 0, 0x80000000u}};
    // While the override holds, IsProcessorFeaturePresent answers true only for the features
    // listed here, which is why SSE below is false.
    answers.osFeatures = {PF_3DNOW_INSTRUCTIONS_AVAILABLE};
    answers.architecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    answers.level = 4;
    qv::testing::OverrideProcessor(answers);

    qv::platform::CpuidResult result{};
    ASSERT_TRUE(qv::platform::Cpuid(0x80000001u, &result));
    EXPECT_EQ(result.edx, 0x80000000u);
    ASSERT_TRUE(qv::platform::Cpuid(1, &result));
    EXPECT_EQ(result.eax | result.ebx | result.ecx | result.edx, 0u) << "unlisted leaves report zeros";
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_3DNOW_INSTRUCTIONS_AVAILABLE));
    EXPECT_FALSE(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE));
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_UNKNOWN);
    EXPECT_EQ(info.wProcessorLevel, 4);

    // With CPUID marked unavailable, Cpuid fails even though the same leaves are still listed.
    answers.cpuidAvailable = false;
    qv::testing::OverrideProcessor(answers);
    EXPECT_FALSE(qv::platform::Cpuid(0, &result));

    // Reset brings back the real answers: on x86 the level returns to 6 from the overridden 4.
    qv::testing::ResetProcessor();
    GetSystemInfo(&info);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(info.wProcessorLevel, 6);
#endif
}

// Eight processors as their CPUID leaves and saved register state describe
// them: the feature word, the kernel level it allows, and what every older
// query derived from it answers.
TEST_F(ProcessorTest, FeatureWordOfEightDescribedProcessors) {
    using qv::testing::CpuidLeaf;
    // Bit positions within the CPUID registers named in the trailing comments, used to build each
    // case's leaf table.
    constexpr std::uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;  // leaf 1 EDX
    constexpr std::uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42 = 1u << 20,
                            kFma = 1u << 12, kOsXsave = 1u << 27, kAvx = 1u << 28;  // leaf 1 ECX
    constexpr std::uint32_t k3DNow = 1u << 31, k3DNowExt = 1u << 30, kAmdMmx = 1u << 22;  // 0x80000001 EDX
    // Every case with CPUID gets these two bits, since each reports at least leaf 1 as its
    // highest.
    constexpr std::uint32_t kStd = kCpuCpuid | kCpuStandardLeaves;
    // One described processor: what the override feeds in (CPUID availability, level, leaves,
    // XCR0) and what each query must answer for it.
    struct Case {
        const char* name;
        bool cpuid;
        std::uint16_t level;
        std::vector<CpuidLeaf> leaves;
        // The saved-state word: among the two AVX cases, 0x3 keeps kCpuAvx and kCpuAvx2 out of the
        // word while 0x7 lets them in, though both list the AVX bit and leaf 7's bit 5.
        std::uint64_t xcr0;
        // Extended bits appear only in cases that list leaf 0x80000000; a case that lists it
        // without a 0x80000001 entry gains kCpuExtendedLeaves alone, since unlisted leaves read as
        // zero.
        std::uint32_t word;
        // A case with SSE but no SSE2 stays Portable, and the case without saved YMM state stops
        // at Sse41 although its leaf lists AVX.
        KernelSet kernels;
        std::uint32_t processorFeatures;  // ProcessorFeatures()
        std::uint32_t simd;               // QuerySimdSupport()
        std::uint32_t flags;              // GetProcessorFeatureFlags()
        int mmx;                          // IsMmxAvailable()
    } cases[] = {
        {"486 without CPUID", false, 4, {}, 0, 0, KernelSet::Portable, 0, 0, 0x001, 0},
        {"Pentium MMX", true, 5, {{0, 1, 0, 0, 0}, {1, 0, 0, 0, kMmx}}, 0, kStd | kCpuMmx, KernelSet::Portable,
         kProcessorMmx, 0, 0x023, 1},
        {"K6-2 with 3DNow!", true, 5,
         {{0, 1, 0, 0, 0}, {1, 0, 0, 0, kMmx}, {0x80000000u, 0x80000005u, 0, 0, 0}, {0x80000001u, 0, 0, 0, kMmx | k3DNow}},
         0, kStd | kCpuExtendedLeaves | kCpuMmx | kCpu3DNow, KernelSet::Portable, kProcessorMmx | kProcessor3DNow, 0,
         0x0A7, 1},
        {"Athlon XP: SSE, extended 3DNow! and AMD's MMX", true, 6,
         {{0, 1, 0, 0, 0}, {1, 0, 0, 0, kMmx | kSse}, {0x80000000u, 0x80000008u, 0, 0, 0},
          {0x80000001u, 0, 0, 0, kMmx | kAmdMmx | k3DNowExt | k3DNow}},
         0, kStd | kCpuExtendedLeaves | kCpuMmx | kCpuSse | kCpu3DNow | kCpu3DNowExt | kCpuAmdMmx, KernelSet::Portable,
         kProcessorMmx | kProcessorSse | kProcessor3DNow | kProcessor3DNowExt, 4, 0x3E7, 1},
        {"Pentium 4", true, 6,
         {{0, 2, 0, 0, 0}, {1, 0, 0, 0, kMmx | kSse | kSse2}, {0x80000000u, 0x80000004u, 0, 0, 0}}, 0,
         kStd | kCpuExtendedLeaves | kCpuMmx | kCpuSse | kCpuSse2, KernelSet::Sse2,
         kProcessorMmx | kProcessorSse | kProcessorSse2, 12, 0x067, 1},
        {"Core 2", true, 6,
         {{0, 10, 0, 0, 0}, {1, 0, 0, kSse3 | kSsse3, kMmx | kSse | kSse2}, {0x80000000u, 0x80000008u, 0, 0, 0}}, 0,
         kStd | kCpuExtendedLeaves | kCpuMmx | kCpuSse | kCpuSse2 | kCpuSse3 | kCpuSsse3, KernelSet::Ssse3,
         kProcessorMmx | kProcessorSse | kProcessorSse2 | kProcessorSse3 | kProcessorSsse3, 12, 0x067, 1},
        {"AVX processor on a system that does not save YMM", true, 6,
         {{0, 13, 0, 0, 0},
          {1, 0, 0, kSse3 | kSsse3 | kSse41 | kSse42 | kOsXsave | kAvx, kMmx | kSse | kSse2},
          {7, 0, 1u << 5, 0, 0}},
         0x3, kStd | kCpuMmx | kCpuSse | kCpuSse2 | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuSse42, KernelSet::Sse41,
         kProcessorMmx | kProcessorSse | kProcessorSse2 | kProcessorSse3 | kProcessorSsse3 | kProcessorSse41, 12,
         0x063, 1},
        {"Haswell: AVX2 and FMA, YMM saved", true, 6,
         {{0, 13, 0, 0, 0},
          {1, 0, 0, kSse3 | kSsse3 | kSse41 | kSse42 | kFma | kOsXsave | kAvx, kMmx | kSse | kSse2},
          {7, 0, 1u << 5, 0, 0},
          {0x80000000u, 0x80000008u, 0, 0, 0}},
         0x7,
         kStd | kCpuExtendedLeaves | kCpuMmx | kCpuSse | kCpuSse2 | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuSse42 |
             kCpuAvx | kCpuAvx2 | kCpuFma,
         KernelSet::Avx2,
         kProcessorMmx | kProcessorSse | kProcessorSse2 | kProcessorSse3 | kProcessorSsse3 | kProcessorSse41, 12,
         0x067, 1},
    };
    // The override is rebuilt from a fresh ProcessorOverride for each case, so leaves from one
    // case cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::testing::ProcessorOverride answers;
        answers.cpuidAvailable = c.cpuid;
        answers.leaves = c.leaves;
        answers.xcr0 = c.xcr0;
        answers.architecture = PROCESSOR_ARCHITECTURE_INTEL;
        answers.level = c.level;
        qv::testing::OverrideProcessor(answers);
        // Clears the math layer's MMX state so IsMmxAvailable answers for this case's override
        // rather than for an earlier one.
        math::ResetMmxState();
        EXPECT_EQ(CpuFeatures(), c.word);
        // BestKernelSet is given the word directly, so the expected level depends only on the
        // decoded bits.
        EXPECT_EQ(BestKernelSet(CpuFeatures()), c.kernels);
        EXPECT_EQ(ProcessorFeatures(), c.processorFeatures);
        EXPECT_EQ(math::QuerySimdSupport(), c.simd);
        EXPECT_EQ(math::GetProcessorFeatureFlags(), c.flags);
        EXPECT_EQ(IsMmxAvailable(), c.mmx);
    }
    // TearDown resets the processor but not the MMX state, so the test clears both itself.
    qv::testing::ResetProcessor();
    math::ResetMmxState();
}

// The decoder's edges: leaves beyond the highest reported are not read, and
// AVX needs both the processor's bit and the system's saved state.
TEST_F(ProcessorTest, FeatureWordEdges) {
    // CpuidAnswers holds raw register values; DecodeCpuFeatures turns them into the feature word
    // without querying the processor, so edge cases can be built field by field.
    CpuidAnswers in;
    in.cpuid = true;
    // With 1 as the highest standard leaf, leaf 7's AVX2 bit set below lies beyond it and must be
    // ignored.
    in.leaf0Eax = 1;
    // Bits 27 and 28 are OSXSAVE and AVX by the constants of the previous test; together with XCR0
    // 0x7 they yield kCpuAvx.
    in.leaf1Ecx = (1u << 27) | (1u << 28);
    in.leaf7Ebx = 1u << 5;
    in.xcr0 = 0x7;
    // Bit 31 of extended leaf 1 is ignored because no highest extended leaf was given.
    in.extended1Edx = 1u << 31;
    EXPECT_EQ(DecodeCpuFeatures(in), kCpuCpuid | kCpuStandardLeaves | kCpuAvx)
        << "leaf 7 is beyond the highest leaf; extended leaves were not reported";
    // The AVX bit without OSXSAVE drops kCpuAvx, even though XCR0 is unchanged.
    in.leaf1Ecx = 1u << 28;  // AVX without OSXSAVE
    EXPECT_EQ(DecodeCpuFeatures(in) & kCpuAvx, 0u);
    // With 0 as the highest leaf, even an all-ones EDX adds nothing, leaving only kCpuCpuid.
    in.leaf0Eax = 0;
    in.leaf1Edx = ~0u;
    EXPECT_EQ(DecodeCpuFeatures(in), kCpuCpuid) << "no standard leaves: leaf 1 is not read";
}

// The real processor: the word agrees with the system's answers, and every
// x86-64 processor has SSE2.
TEST_F(ProcessorTest, RealFeatureWord) {
    // The word from the real processor is checked against the system's feature answers and, on
    // x86, against the compiler's __builtin_cpu_supports.
    const std::uint32_t word = CpuFeatures();
    EXPECT_EQ((word & kCpuSse) != 0, IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != 0);
    EXPECT_EQ((word & kCpuSse2) != 0, IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0);
    EXPECT_EQ((word & kCpu3DNow) != 0, IsProcessorFeaturePresent(PF_3DNOW_INSTRUCTIONS_AVAILABLE) != 0);
#if defined(__x86_64__)
    EXPECT_NE(word & kCpuSse2, 0u) << "every x86-64 processor has SSE2";
#endif
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ((word & kCpuAvx2) != 0, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ((word & kCpuSse41) != 0, __builtin_cpu_supports("sse4.1") != 0);
#endif
}

// QUORVANE_CPU_FEATURES values: the bits each keeps, and the refused ones.
TEST(KernelChoice, FeatureMaskNames) {
    // A nullopt mask means the whole text is refused.
    const struct {
        const char* text;
        std::optional<std::uint32_t> mask;
    } cases[] = {
        {"none", 0u},
        {"none,sse2", kCpuSse2},
        {"sse2,ssse3,sse4.1", kCpuSse2 | kCpuSsse3 | kCpuSse41},
        {"SSE2 AVX2", kCpuSse2 | kCpuAvx2},
        {"mmx,,sse", kCpuMmx | kCpuSse},
        {"sse2,avx512", std::nullopt},
        {"sse 4.1", std::nullopt},
    };
    // Names are split on commas or spaces, compare without case, and empty items are skipped;
    // "none" adds no bits and may be followed by others. One unknown name refuses the whole text:
    // "sse 4.1" splits into "sse" and "4.1", and the second is no name.
    for (const auto& c : cases) EXPECT_EQ(ParseCpuFeatureMask(c.text), c.mask) << '"' << c.text << '"';
}

// The level a word allows, and the variant a kernel set with only some
// variants built takes.
TEST(KernelChoice, VariantChoiceIsThePureFunctionOfTheWord) {
    // The word lacks kCpuFma, yet the level still reaches Avx2, so FMA is not required for it.
    const std::uint32_t haswell = kCpuSse | kCpuSse2 | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuAvx | kCpuAvx2;
    // KernelBit gives each set its own bit, and an OR of them lists the variants a kernel was
    // built with.
    const std::uint32_t sse2Only = KernelBit(KernelSet::Sse2);
    const std::uint32_t sse41AndAvx2 = KernelBit(KernelSet::Sse41) | KernelBit(KernelSet::Avx2);
    EXPECT_EQ(BestKernelSet(haswell), KernelSet::Avx2);
    // The levels stack: SSE4.1 without SSSE3 cannot pass the SSSE3 step, so the choice stops at
    // Sse2.
    EXPECT_EQ(BestKernelSet(kCpuSse2 | kCpuSse41), KernelSet::Sse2) << "SSE4.1 without SSSE3";
    EXPECT_EQ(BestKernelSet(0), KernelSet::Portable);
    // The word allows Avx2, but only Sse2 is built, so Sse2 is taken.
    EXPECT_EQ(ChooseKernelVariant(haswell, sse2Only), KernelSet::Sse2);
    EXPECT_EQ(ChooseKernelVariant(haswell, sse41AndAvx2), KernelSet::Avx2);
    // Dropping kCpuAvx2 falls back to the next built variant down, Sse41.
    EXPECT_EQ(ChooseKernelVariant(haswell & ~kCpuAvx2, sse41AndAvx2), KernelSet::Sse41);
    // Neither built variant is allowed by this word and no lower one is built, so the portable
    // code is chosen.
    EXPECT_EQ(ChooseKernelVariant(kCpuSse2 | kCpuSsse3, sse41AndAvx2), KernelSet::Portable);
    EXPECT_EQ(ChooseKernelVariant(0, sse2Only), KernelSet::Portable);
    // The running set must be the best level for the word the kernels go by; the sets are compared
    // by name so a failure prints readable names.
    EXPECT_STREQ(KernelSetName(ActiveKernelSet()), KernelSetName(BestKernelSet(KernelFeatureWord())));
}

}  // namespace
}  // namespace qv::platform

// Processor queries: the real answers and the test override.
#include <gtest/gtest.h>

#include <vector>

#include "platform/test_hooks.h"
#include "platform/win_kernel.h"

namespace qv::platform {
namespace {

class ProcessorTest : public ::testing::Test {
protected:
    void TearDown() override { qv::testing::ResetProcessor(); }
};

TEST_F(ProcessorTest, RealProcessorAgreesWithItself) {
    qv::platform::CpuidResult leaf0{}, leaf1{};
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_TRUE(qv::platform::Cpuid(0, &leaf0));
    EXPECT_GE(leaf0.eax, 1u);
    ASSERT_TRUE(qv::platform::Cpuid(1, &leaf1));
    EXPECT_EQ(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != 0, ((leaf1.edx >> 25) & 1u) != 0);
    EXPECT_EQ(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0, ((leaf1.edx >> 26) & 1u) != 0);
#if defined(__x86_64__)
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE)) << "every x86-64 processor has SSE";
#endif
    // A leaf beyond the highest reports zeros.
    qv::platform::CpuidResult beyond{1, 1, 1, 1};
    EXPECT_TRUE(qv::platform::Cpuid(leaf0.eax + 1, &beyond));
    EXPECT_EQ(beyond.eax | beyond.ebx | beyond.ecx | beyond.edx, 0u);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(info.wProcessorLevel, 6);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_GT(info.dwPageSize, 0u);
#else
    EXPECT_FALSE(qv::platform::Cpuid(0, &leaf0));
#endif
    EXPECT_FALSE(IsProcessorFeaturePresent(12345));
}

TEST_F(ProcessorTest, OverrideReplacesEveryAnswer) {
    qv::testing::ProcessorOverride answers;
    answers.leaves = {{0, 1, 0x68747541u, 0x444D4163u, 0x69746E65u},
                      {0x80000001u, 0, 0, 0, 0x80000000u}};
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

    answers.cpuidAvailable = false;
    qv::testing::OverrideProcessor(answers);
    EXPECT_FALSE(qv::platform::Cpuid(0, &result));

    qv::testing::ResetProcessor();
    GetSystemInfo(&info);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(info.wProcessorLevel, 6);
#endif
}

// The one feature query, read from the CPUID leaves: a table of processors
// as the testing build's answers describe them.
TEST_F(ProcessorTest, FeatureQueryReadsTheLeaves) {
    struct Case {
        const char* name;
        bool cpuid;
        std::vector<qv::testing::CpuidLeaf> leaves;
        std::uint32_t expected;
    } cases[] = {
        {"no CPUID instruction", false, {}, 0},
        {"no standard leaves", true, {{0, 0, 0, 0, 0}}, 0},
        {"MMX, SSE, SSE2", true, {{0, 1, 0, 0, 0}, {1, 0, 0, 0, (1u << 23) | (1u << 25) | (1u << 26)}},
         kProcessorMmx | kProcessorSse | kProcessorSse2},
        {"SSE3, SSSE3, SSE4.1 in ECX", true, {{0, 1, 0, 0, 0}, {1, 0, 0, 1u | (1u << 9) | (1u << 19), 1u << 26}},
         kProcessorSse2 | kProcessorSse3 | kProcessorSsse3 | kProcessorSse41},
        {"3DNow! and its extensions", true,
         {{0, 1, 0, 0, 0}, {0x80000000u, 0x80000001u, 0, 0, 0}, {0x80000001u, 0, 0, 0, 3u << 30}},
         kProcessor3DNow | kProcessor3DNowExt},
        {"extended leaf not reported", true, {{0, 1, 0, 0, 0}, {0x80000001u, 0, 0, 0, 3u << 30}}, 0},
    };
    for (const Case& c : cases) {
        qv::testing::ProcessorOverride answers;
        answers.cpuidAvailable = c.cpuid;
        answers.leaves = c.leaves;
        qv::testing::OverrideProcessor(answers);
        EXPECT_EQ(ProcessorFeatures(), c.expected) << c.name;
    }
    qv::testing::ResetProcessor();
#if defined(__x86_64__)
    EXPECT_NE(ProcessorFeatures() & kProcessorSse2, 0u) << "every x86-64 processor has SSE2";
#endif
}

}  // namespace
}  // namespace qv::platform

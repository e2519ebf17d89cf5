// First-use binding of the math table: the choice of implementation set under
// registry switches and processor answers, the table's contents afterwards,
// the registry reader, the MMX check, the processor queries and FastInvSqrt.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "math/fast_inv_sqrt.h"
#include "math/library_queries.h"
#include "math/math_test_hooks.h"
#include "platform/test_hooks.h"
#include "platform/win_kernel.h"
#include "platform/win_registry.h"

namespace qv::math {
namespace {

// Bit positions in the EDX value of CPUID leaf 1: MMX is bit 23, SSE bit 25 and SSE2 bit 26. The
// Machine constants below combine them.
constexpr std::uint32_t kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26;
// Bits for the EDX value of extended leaf 0x80000001. They only reach the override through
// Machine::extended1Edx.
constexpr std::uint32_t kExt3DNow = 1u << 31, kExt3DNowExt = 1u << 30, kExtAmdMmx = 1u << 22;

// What the processor and the operating system report.
struct Machine {
    // When true, Use adds PF_3DNOW_INSTRUCTIONS_AVAILABLE to the features the system reports. The
    // first case table shows that this report alone is enough to choose the AMD set.
    bool os3DNow = false;
    // When true, Use adds PF_XMMI_INSTRUCTIONS_AVAILABLE. CPUID's SSE bit without this report
    // chooses nothing.
    bool osSse = false;
    // EDX answer for leaf 1. Leaf 1 is always installed, even with a zero value.
    std::uint32_t leaf1Edx = 0;
    std::uint32_t extended1Edx = 0;  // leaf 0x80000001, reported when nonzero
};

// Builds a complete override and installs it, replacing the one installed before; SimdSupport
// depends on this. Each leaf entry starts with the leaf number and ends with EDX. The leaf-0 and
// 0x80000000 entries carry 1 and 0x80000001, the highest basic and extended leaves, so leaf 1 and
// leaf 0x80000001 can be read.
void Use(const Machine& m) {
    qv::testing::ProcessorOverride o;
    o.leaves.push_back({0, 1, 0, 0, 0});
    o.leaves.push_back({1, 0, 0, 0, m.leaf1Edx});
    if (m.extended1Edx != 0) {
        o.leaves.push_back({0x80000000u, 0x80000001u, 0, 0, 0});
        o.leaves.push_back({0x80000001u, 0, 0, 0, m.extended1Edx});
    }
    if (m.os3DNow) o.osFeatures.push_back(PF_3DNOW_INSTRUCTIONS_AVAILABLE);
    if (m.osSse) o.osFeatures.push_back(PF_XMMI_INSTRUCTIONS_AVAILABLE);
    qv::testing::OverrideProcessor(o);
}

// The reset is needed because InitMathLibrary otherwise returns the result of the first binding,
// as BindsOnlyOnce shows. Install the machine and registry values before calling this.
MathVariantSet Bind() {
    ResetMathDispatch();
    return InitMathLibrary();
}

// Expands functions.inl so that every table entry is compared, and reports each differing entry by
// name rather than stopping at the first. It returns false if any entry differs.
bool SameTable(const MathFunctions& a, const MathFunctions& b) {
    bool same = true;
#define QV_MATH(index, Name, Result, Params, Args) \
    if (a.Name != b.Name) {                        \
        ADD_FAILURE() << "entry " #Name " differs"; \
        same = false;                              \
    }
#include "math/functions.inl"
#undef QV_MATH
    return same;
}

// SetUp clears the registry so that switches from an earlier test cannot leak in. TearDown undoes
// every piece of global state a test may touch and resets the dispatch last, so the next test
// starts from the stub table.
class MathDispatch : public ::testing::Test {
  protected:
    void SetUp() override { qv::testing::ClearRegistry(); }
    void TearDown() override {
        qv::SetMathProcessorVariants(true);
        qv::testing::ClearRegistry();
        qv::testing::ResetProcessor();
        // IsMmxAvailable keeps a disable across registry changes (DisableMmxSticks), so that state
        // must be reset as well.
        ResetMmxState();
        ResetMathDispatch();
    }
};

// Reports 3DNow! through the system and every CPUID bit. It binds as Amd, but the live table then
// holds the SSE2 entries.
const Machine kAmdWithSse2 = {true, true, kEdxMmx | kEdxSse | kEdxSse2, kExt3DNow | kExt3DNowExt | kExtAmdMmx};
const Machine kSse2Only = {false, true, kEdxMmx | kEdxSse | kEdxSse2, 0};
const Machine kSseOnly = {false, true, kEdxMmx | kEdxSse, 0};
// Only MMX, with no system SSE report, so the choice falls back to None and the x87 entries.
const Machine kPlain = {false, false, kEdxMmx, 0};

TEST_F(MathDispatch, ChoosesTheSetFromSwitchesAndProcessor) {
    struct Case {
        const char* name;
        Machine machine;
        const char* disablePsgp;     // nullptr: absent; "s:..." a string value
        const char* disableOwnPsgp;  // likewise
        MathVariantSet expected;
        ImplementationSet table;  // whose entries the live table then holds
    };
    // The rows fix these rules. DisablePSGP 1 forces None, and 2 rules out only the AMD set. A
    // DWORD DisableQuorvanePSGP replaces DisablePSGP entirely, so 0 re-enables and 1 disables.
    // Other DisablePSGP values and string values are ignored. SSE2 in CPUID suffices alone, while
    // SSE also needs the system's report.
    const Case cases[] = {
        {"3DNow! reported by the system", kAmdWithSse2, nullptr, nullptr, MathVariantSet::Amd, ImplementationSet::Sse2},
        {"SSE2", kSse2Only, nullptr, nullptr, MathVariantSet::Sse2, ImplementationSet::Sse2},
        {"SSE", kSseOnly, nullptr, nullptr, MathVariantSet::Sse, ImplementationSet::Sse},
        {"nothing", kPlain, nullptr, nullptr, MathVariantSet::None, ImplementationSet::X87},
        {"DisablePSGP 1", kSse2Only, "1", nullptr, MathVariantSet::None, ImplementationSet::X87},
        {"DisablePSGP 1 overridden by 0", kSse2Only, "1", "0", MathVariantSet::Sse2, ImplementationSet::Sse2},
        {"own switch 2 forbids only AMD", kAmdWithSse2, nullptr, "2", MathVariantSet::Sse2, ImplementationSet::Sse2},
        {"DisablePSGP 2 forbids only AMD", kAmdWithSse2, "2", nullptr, MathVariantSet::Sse2, ImplementationSet::Sse2},
        {"own switch 1 wins over 0", kSse2Only, "0", "1", MathVariantSet::None, ImplementationSet::X87},
        {"other values let the choice run", kSseOnly, "7", nullptr, MathVariantSet::Sse, ImplementationSet::Sse},
        {"string DisablePSGP counts as absent", kSse2Only, "s:1", nullptr, MathVariantSet::Sse2, ImplementationSet::Sse2},
        {"string own switch counts as absent", kSse2Only, "1", "s:0", MathVariantSet::None, ImplementationSet::X87},
        {"3DNow! from the system without CPUID bits", {true, false, 0, 0}, nullptr, nullptr, MathVariantSet::Amd, ImplementationSet::X87},
        {"SSE2 from CPUID alone", {false, false, kEdxSse2, 0}, nullptr, nullptr, MathVariantSet::Sse2, ImplementationSet::Sse2},
        {"SSE bit in CPUID alone is not enough", {false, false, kEdxSse, 0}, nullptr, nullptr, MathVariantSet::None, ImplementationSet::X87},
    };
    // A null value leaves the registry value absent. An "s:" prefix writes the remainder as a
    // string, so "s:1" stores the string "1". Anything else is parsed as a decimal DWORD.
    auto set = [](const char* name, const char* value) {
        if (!value) return;
        const std::string v = value;
        if (v.rfind("s:", 0) == 0) {
            qv::testing::SetRegistryString(name, v.substr(2).c_str());
        } else {
            qv::testing::SetRegistryDword(name, static_cast<std::uint32_t>(std::stoul(v)));
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not once per case, so each case must clear values left by the
        // previous row.
        qv::testing::ClearRegistry();
        set("DisablePSGP", c.disablePsgp);
        set("DisableQuorvanePSGP", c.disableOwnPsgp);
        // The processor answers must be installed before Bind, because the binding reads them at
        // that point.
        Use(c.machine);
        EXPECT_EQ(Bind(), c.expected);
        // The AMD sets have no entries of their own here: the processor's SSE2
        // or SSE set beneath them gives what it has, else the x87 set does.
        EXPECT_TRUE(SameTable(LiveTable(), TableAfter(c.table)));
    }
}

// The program's own switch, at any time: a bound table is bound again.
TEST_F(MathDispatch, TheProgramTurnsTheProcessorSetsOffAndOnAgain) {
    Use(kSse2Only);
    EXPECT_EQ(Bind(), MathVariantSet::Sse2);
    ASSERT_TRUE(SameTable(LiveTable(), TableAfter(ImplementationSet::Sse2)));
    // Turning the variants off rebinds an already bound table straight to the x87 entries. Turning
    // them on restores the SSE2 entries without another InitMathLibrary call.
    qv::SetMathProcessorVariants(false);
    EXPECT_TRUE(SameTable(LiveTable(), TableAfter(ImplementationSet::X87)));
    qv::SetMathProcessorVariants(true);
    EXPECT_TRUE(SameTable(LiveTable(), TableAfter(ImplementationSet::Sse2)));

    // Before the first call: the binding reads the switch.
    ResetMathDispatch();
    // Bind's reset keeps this switch, so the fresh binding sees it and returns None even on an
    // SSE2 machine.
    qv::SetMathProcessorVariants(false);
    EXPECT_EQ(Bind(), MathVariantSet::None);
    EXPECT_TRUE(SameTable(LiveTable(), TableAfter(ImplementationSet::X87)));
}

TEST_F(MathDispatch, SwitchedOffKeepsTheX87Set) {
    // When QV_MATH_X86 is false, FunctionsWrittenBy has no x87 entries to compare with.
    if (!QV_MATH_X86) GTEST_SKIP() << "only the reference set is built";
    qv::testing::SetRegistryDword("DisablePSGP", 1);
    Use(kSse2Only);
    EXPECT_EQ(Bind(), MathVariantSet::None);
    const MathFunctions live = LiveTable();
    const MathFunctions x87 = FunctionsWrittenBy(ImplementationSet::X87);
    // The x87 MatrixMultiply, distinct from the reference one, takes the slot. MatrixTranslation,
    // which the x87 set leaves alone, stays the reference entry.
    EXPECT_EQ(live.MatrixMultiply, x87.MatrixMultiply);
    EXPECT_NE(live.MatrixMultiply, kReferenceFunctions.MatrixMultiply);
    EXPECT_EQ(live.MatrixTranslation, kReferenceFunctions.MatrixTranslation);
    EXPECT_EQ(live.PlaneTransform, x87.PlaneTransform);
}

TEST_F(MathDispatch, BindsOnlyOnce) {
    Use(kSseOnly);
    EXPECT_EQ(Bind(), MathVariantSet::Sse);
    Use(kSse2Only);  // later answers change nothing
    qv::testing::SetRegistryDword("DisablePSGP", 1);
    // No reset here, so the second call returns the first binding's Sse. It ignores the newer SSE2
    // answers and DisablePSGP 1.
    EXPECT_EQ(InitMathLibrary(), MathVariantSet::Sse);
    EXPECT_TRUE(SameTable(LiveTable(), TableAfter(ImplementationSet::Sse)));
}

TEST_F(MathDispatch, FirstCallBindsEveryEntryAndMatchesLaterCalls) {
    Use(kSse2Only);
    ResetMathDispatch();
    // Right after the reset, every entry is a stub that binds on first use.
    const MathFunctions before = LiveTable();
    EXPECT_TRUE(SameTable(before, kStubFunctions));
    Matrix a, b;
    for (int i = 0; i < 16; ++i) {
        // Element i is 0.25i - 1.5, which runs from -1.5 to 2.25. The b elements are 1/(i + 3), so
        // neither matrix is trivial.
        a.m[i / 4][i % 4] = 0.25f * static_cast<float>(i) - 1.5f;
        b.m[i / 4][i % 4] = 1.0f / static_cast<float>(i + 3);
    }
    Matrix first, second;
    // A call through one stub binds the whole table, not only its own entry; the loop below checks
    // every entry.
    EXPECT_EQ(qv::MatrixMultiply(&first, &a, &b), &first);
    const MathFunctions after = LiveTable();
#define QV_MATH(index, Name, Result, Params, Args) EXPECT_NE(after.Name, kStubFunctions.Name) << #Name;
#include "math/functions.inl"
#undef QV_MATH
    qv::MatrixMultiply(&second, &a, &b);
    // The call that triggered the binding yields the same bytes as a call through the bound entry.
    EXPECT_EQ(0, std::memcmp(&first, &second, sizeof(Matrix)));
}

TEST_F(MathDispatch, ThreadsRacingOnTheFirstCallAllGetCorrectResults) {
    ResetMathDispatch();
    // With a = diag(2,2,2,2) and b = diag(0.5,1,1.5,2), the product's m[3][3] is exactly 4.
    // Normalising (3,0,4) gives z = 4/5 = 0.8.
    Matrix a = {}, b = {};
    for (int i = 0; i < 4; ++i) {
        a.m[i][i] = 2.0f;
        b.m[i][i] = 0.5f * static_cast<float>(i + 1);
    }
    // One counter per thread index, so no two threads write the same element.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) {
                Matrix out;
                qv::MatrixMultiply(&out, &a, &b);
                Vec3 v = {3, 0, 4};
                qv::Vec3Normalize(&v, &v);
                if (out.m[3][3] != 4.0f || std::abs(v.z - 0.8f) > 1e-6f) ++failures[t];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

TEST_F(MathDispatch, QuaternionInverseStaysReferenceOnTheSse2Path) {
    Use(kSse2Only);
    ASSERT_EQ(Bind(), MathVariantSet::Sse2);
    // The SSE2 set writes no QuaternionInverse, so the slot keeps the reference entry.
    EXPECT_EQ(LiveTable().QuaternionInverse, kReferenceFunctions.QuaternionInverse);
    // The squared norm is 1e-20, below 2^-63 (about 1.08e-19).
    const Quaternion q = {0.0f, 0.0f, 0.0f, 1e-10f};
    Quaternion out = {9.0f, 9.0f, 9.0f, 9.0f};
    qv::QuaternionInverse(&out, &q);  // below 2^-63: zero, as the reference does
    EXPECT_EQ(out.w, 0.0f);
    // Rebinding on an SSE-only machine replaces the slot with the SSE set's own QuaternionInverse.
    Use(kSseOnly);
    ASSERT_EQ(Bind(), MathVariantSet::Sse);
    if (QV_MATH_X86) {
        EXPECT_EQ(LiveTable().QuaternionInverse, FunctionsWrittenBy(ImplementationSet::Sse).QuaternionInverse);
    }
}

TEST_F(MathDispatch, StepsWriteTheirEntriesOnly) {
    if (!QV_MATH_X86) GTEST_SKIP() << "only the reference set is built";
    // FunctionsWrittenBy leaves null every entry a set does not write, so this counts the entries
    // that set provides.
    auto countWritten = [](const MathFunctions& f) {
        int n = 0;
#define QV_MATH(index, Name, Result, Params, Args) n += f.Name != nullptr;
#include "math/functions.inl"
#undef QV_MATH
        return n;
    };
    EXPECT_EQ(countWritten(FunctionsWrittenBy(ImplementationSet::Reference)), 73);
    EXPECT_EQ(countWritten(FunctionsWrittenBy(ImplementationSet::X87)), 9);
    EXPECT_EQ(countWritten(FunctionsWrittenBy(ImplementationSet::Sse)), 45);
    EXPECT_EQ(countWritten(FunctionsWrittenBy(ImplementationSet::Sse2)), 44);
    const MathFunctions sse = FunctionsWrittenBy(ImplementationSet::Sse);
    const MathFunctions sse2 = FunctionsWrittenBy(ImplementationSet::Sse2);
    EXPECT_EQ(sse2.QuaternionInverse, nullptr);
    // SSE2 reuses the SSE MatrixMultiply but has its own Vec3Normalize and
    // Vec3TransformCoordArray.
    EXPECT_EQ(sse2.MatrixMultiply, sse.MatrixMultiply);
    EXPECT_NE(sse2.Vec3Normalize, sse.Vec3Normalize);
    EXPECT_NE(sse2.Vec3TransformCoordArray, sse.Vec3TransformCoordArray);
    // Neither SSE set writes these six entries, so the bound table takes them from the sets
    // beneath.
    for (const MathFunctions& f : {sse, sse2}) {
        EXPECT_EQ(f.MatrixTransformation, nullptr);
        EXPECT_EQ(f.Vec3ProjectArray, nullptr);
        EXPECT_EQ(f.Vec3UnprojectArray, nullptr);
        EXPECT_EQ(f.MatrixTransformation2D, nullptr);
        EXPECT_EQ(f.MatrixAffineTransformation2D, nullptr);
        EXPECT_EQ(f.MatrixTranslation, nullptr);
    }
}

TEST_F(MathDispatch, ProcessorFeatureFlags) {
    Use(kAmdWithSse2);
    EXPECT_EQ(GetProcessorFeatureFlags(), 0x001u | 0x002u | 0x004u | 0x020u | 0x040u | 0x080u | 0x100u | 0x200u);
    Use(kSseOnly);  // no extended leaves
    // Without extended leaves, the answer loses 0x004, 0x080, 0x100 and 0x200, which the AMD
    // machine had.
    EXPECT_EQ(GetProcessorFeatureFlags(), 0x001u | 0x002u | 0x020u | 0x040u);
    qv::testing::ProcessorOverride none;
    // Leaf 0 reports 0, so no other leaf is read and only 0x001 remains.
    none.leaves.push_back({0, 0, 0, 0, 0});
    qv::testing::OverrideProcessor(none);
    EXPECT_EQ(GetProcessorFeatureFlags(), 0x001u);
}

TEST_F(MathDispatch, SimdSupport) {
    Use(kSse2Only);
    EXPECT_EQ(QuerySimdSupport(), 12u);
    Use(kSseOnly);
    EXPECT_EQ(QuerySimdSupport(), 4u);
    qv::testing::ProcessorOverride noCpuid;
    // Without CPUID, no leaf is consulted at all.
    noCpuid.cpuidAvailable = false;
    qv::testing::OverrideProcessor(noCpuid);
    EXPECT_EQ(QuerySimdSupport(), 0u);
    qv::testing::ProcessorOverride noLeaves;
    // Leaf 0 reports 0, so the leaf-1 entry with SSE2 is never read and the result is 0.
    noLeaves.leaves.push_back({0, 0, 0, 0, 0});
    noLeaves.leaves.push_back({1, 0, 0, 0, kEdxSse2});
    qv::testing::OverrideProcessor(noLeaves);
    EXPECT_EQ(QuerySimdSupport(), 0u);
}

TEST_F(MathDispatch, ReadsDwordValuesOnly) {
    std::uint32_t value = 0;
    // Returns 1 only when the value exists with the requested type; an absent value gives 0.
    EXPECT_EQ(ReadDirect3DRegistryValue(REG_DWORD, "DisablePSGP", &value, 4), 0);
    qv::testing::SetRegistryDword("DisablePSGP", 5);
    EXPECT_EQ(ReadDirect3DRegistryValue(REG_DWORD, "DisablePSGP", &value, 4), 1);
    EXPECT_EQ(value, 5u);
    qv::testing::SetRegistryString("DisablePSGP", "5");
    // A string stored under the name fails a REG_DWORD read, but succeeds when read as REG_SZ.
    EXPECT_EQ(ReadDirect3DRegistryValue(REG_DWORD, "DisablePSGP", &value, 4), 0);
    EXPECT_EQ(ReadDirect3DRegistryValue(REG_SZ, "DisablePSGP", &value, 4), 1);
}

TEST_F(MathDispatch, DisableMmxSticks) {
    qv::testing::ProcessorOverride o;
    o.leaves.push_back({0, 1, 0, 0, 0});
    o.leaves.push_back({1, 0, 0, 0, kEdxMmx});
    qv::testing::OverrideProcessor(o);
    EXPECT_EQ(IsMmxAvailable(), 1);
    qv::testing::SetRegistryString("DisableMMX", "1");  // not a DWORD: ignored
    // Only a DWORD of 1 disables MMX. A string or 0 leaves it enabled.
    EXPECT_EQ(IsMmxAvailable(), 1);
    qv::testing::SetRegistryDword("DisableMMX", 0);
    EXPECT_EQ(IsMmxAvailable(), 1);
    qv::testing::SetRegistryDword("DisableMMX", 1);
    EXPECT_EQ(IsMmxAvailable(), 0);
    qv::testing::ClearRegistryValue("DisableMMX");
    // Removing the value does not re-enable MMX: the disable sticks until ResetMmxState.
    EXPECT_EQ(IsMmxAvailable(), 0);
}

TEST_F(MathDispatch, MmxNeedsAnIntelLevel5Processor) {
    struct Case {
        std::uint16_t architecture, level;
        std::uint32_t edx;
        int expected;
    };
    // Only architecture 0 at level 5 or above with the MMX bit gives 1. Level 4, architecture 9,
    // or a missing bit each give 0.
    for (const Case& c : {Case{0, 5, kEdxMmx, 1}, Case{0, 4, kEdxMmx, 0}, Case{9, 6, kEdxMmx, 0}, Case{0, 6, 0, 0}}) {
        // Each case needs a clean state, because a 0 answer would otherwise persist.
        ResetMmxState();
        qv::testing::ProcessorOverride o;
        o.leaves.push_back({0, 1, 0, 0, 0});
        o.leaves.push_back({1, 0, 0, 0, c.edx});
        o.architecture = c.architecture;
        o.level = c.level;
        qv::testing::OverrideProcessor(o);
        EXPECT_EQ(IsMmxAvailable(), c.expected) << c.architecture << " " << c.level;
    }
}

TEST(FastInvSqrt, TellingRowsMatchBitForBit) {
    struct Row {
        int index;
        float slope, intercept;
    };
    const Row rows[] = {{0, -1.41009521484375f, 2.1192612648010254f},
                        {255, -0.500732421875f, 1.500732421875f},
                        {256, -0.49853515625f, 1.49853515625f},
                        {511, -0.177032470703125f, 1.0611717700958252f}};
    for (const Row& r : rows) {
        // Comparing bit patterns means a differently rounded row fails even if the difference
        // compares as tiny. The rows checked are the first, the last, and the pair at 255 and 256.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(kInvSqrtTable[r.index].slope), std::bit_cast<std::uint32_t>(r.slope))
            << r.index;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(kInvSqrtTable[r.index].intercept),
                  std::bit_cast<std::uint32_t>(r.intercept))
            << r.index;
    }
}

TEST(FastInvSqrt, ValuesAndAccuracy) {
    // 1 and 4 must come out exact, not merely close.
    EXPECT_EQ(FastInvSqrt(1.0f), 1.0f);
    EXPECT_EQ(FastInvSqrt(4.0f), 0.5f);
    EXPECT_NEAR(FastInvSqrt(2.0f), 0.70710683f, 1e-7f);
    // Zero gives a large finite value, not infinity.
    const float zero = FastInvSqrt(0.0f);
    EXPECT_TRUE(std::isfinite(zero));
    EXPECT_NEAR(zero, 1.3e19f, 0.1e19f);
    double worst = 0;
    // Steps through the bit patterns of positive normal floats, from the smallest normal up to
    // just below infinity, taking every 997th pattern. Each is compared with a double-precision
    // result as a relative error.
    for (std::uint32_t u = 0x00800000u; u < 0x7F800000u; u += 997) {
        const float x = std::bit_cast<float>(u);
        const double exact = 1.0 / std::sqrt(static_cast<double>(x));
        worst = std::max(worst, std::abs(FastInvSqrt(x) - exact) / exact);
    }
    // The chords' curvature error alone reaches 1.43e-6 in the middle of
    // entry 0; one rounding of the result adds up to 6e-8.
    EXPECT_LT(worst, 1.53e-6);
}

}  // namespace
}  // namespace qv::math

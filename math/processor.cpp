// Processor tests, registry switches and the allocator check of the math
// library. The processor is only ever asked through the platform layer, so
// tests can replace its answers.
#include "math/library_queries.h"
#include "math/processor.h"
#include "math/binding_state.h"

#include <atomic>
#include <new>
#include <utility>

#include "quorvane/math/math.h"
#include "platform/cpu/feature_word.h"
#include "platform/win_kernel.h"
#include "platform/win_registry.h"

namespace qv {

namespace math {
// -1 not yet tested, 0 no MMX, 1 MMX. Drops to 0 for good once "DisableMMX"
// has been seen nonzero.
// Relaxed atomics so that racing first calls are no data race.
std::atomic<int> g_mmxState{-1};
std::atomic<bool> g_allocatorChecked{false};
}  // namespace math

using math::g_mmxState;
using math::g_allocatorChecked;

namespace {

constexpr const char* kDirect3DKey = "Software\\Direct3D";

constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace

int ReadDirect3DRegistryValue(std::uint32_t expectedType, const char* valueName, void* data,
                              std::uint32_t size) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kDirect3DKey, &key) != ERROR_SUCCESS) return 0;
    DWORD type = REG_NONE;
    DWORD dataSize = size;
    const LONG status =
        RegQueryValueExA(key, valueName, nullptr, &type, static_cast<BYTE*>(data), &dataSize);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == expectedType ? 1 : 0;
}

int IsMmxAvailable() {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kDirect3DKey, &key) == ERROR_SUCCESS) {
        std::uint32_t value = 0;
        DWORD type = REG_NONE;
        DWORD dataSize = sizeof(value);
        const LONG status = RegQueryValueExA(key, "DisableMMX", nullptr, &type,
                                             reinterpret_cast<BYTE*>(&value), &dataSize);
        RegCloseKey(key);
        if (status == ERROR_SUCCESS && type == REG_DWORD && value != 0) {
            g_mmxState.store(0, kRelaxed);
            return 0;
        }
    }
    int state = g_mmxState.load(kRelaxed);
    if (state < 0) {
        int found = 0;
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL && info.wProcessorLevel >= 5 &&
            (platform::CpuFeatures() & platform::kCpuMmx) != 0)
            found = 1;
        // Only the untested state takes the answer: racing first calls all
        // return it (never a passing 0), and a "DisableMMX" seen meanwhile
        // by another thread keeps its 0.
        g_mmxState.compare_exchange_strong(state, found, kRelaxed);
    }
    return g_mmxState.load(kRelaxed);
}

namespace math {

std::uint32_t QuerySimdSupport() {
    const std::uint32_t word = platform::CpuFeatures();
    std::uint32_t flags = 0;
    if ((word & platform::kCpuSse) != 0) flags |= kSimdSse;
    if ((word & platform::kCpuSse2) != 0) flags |= kSimdSse2;
    return flags;
}

std::uint32_t GetProcessorFeatureFlags() {
    const std::uint32_t word = platform::CpuFeatures();
    // Bit 0 says CPUID was executed: always set, as the callers only ask
    // once the system has reported 3DNow!.
    std::uint32_t flags = kFeatureCpuid;
    const std::pair<std::uint32_t, std::uint32_t> bits[] = {
        {platform::kCpuStandardLeaves, kFeatureStandardLeaves}, {platform::kCpuExtendedLeaves, kFeatureExtendedLeaves},
        {platform::kCpuMmx, kFeatureMmx},   {platform::kCpuSse, kFeatureSse},
        {platform::kCpu3DNow, kFeature3DNow}, {platform::kCpu3DNowExt, kFeature3DNowExt},
        {platform::kCpuAmdMmx, kFeatureAmdMmx},
    };
    for (const auto& [from, to] : bits)
        if ((word & from) != 0) flags |= to;
    return flags;
}

// The library relies on zero-byte allocations giving unique non-null blocks
// and on deleting null doing nothing; a replaced allocator that breaks either
// gets four warning lines, once per process.
void CheckAllocatorConformance() {
    // One thread runs the check, however many make their first call at once.
    if (g_allocatorChecked.exchange(true, kRelaxed)) return;
    void* first = ::operator new(0, std::nothrow);
    void* second = ::operator new(0, std::nothrow);
    const bool conforms = first != nullptr && second != nullptr && first != second;
    if (first != nullptr) ::operator delete(first);
    if (second != nullptr && second != first) ::operator delete(second);
    ::operator delete(static_cast<void*>(nullptr));
    if (conforms) return;
    OutputDebugStringA(
        "Quorvane: (WARN) Overloaded ::new and ::delete operators do not conform to C++ "
        "standards:\r\n");
    OutputDebugStringA(
        "Quorvane: (WARN) An allocation of zero bytes should return a unique non-null pointer "
        "to at\r\n");
    OutputDebugStringA(
        "Quorvane: (WARN) least zero bytes. Deletion of a null pointer should quietly do "
        "nothing.\r\n");
    OutputDebugStringA("Quorvane: (WARN) Quorvane relies upon this behavior.\r\n");
}

}  // namespace math
}  // namespace qv

// The word the library's kernels are chosen by, and the names of the levels.
#include "platform/cpu/kernel_choice.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/win_kernel.h"
#include "quorvane/platform/kernels.h"

namespace qv::platform {
namespace {

struct FeatureName {
    std::string_view name;
    std::uint32_t bit;
};
// These are the names QUORVANE_CPU_FEATURES accepts, compared by SameName. One name not found here
// makes the whole value fail to parse.
constexpr FeatureName kFeatureNames[] = {
    {"mmx", kCpuMmx},     {"sse", kCpuSse},       {"sse2", kCpuSse2},     {"sse3", kCpuSse3},
    {"ssse3", kCpuSsse3}, {"sse4.1", kCpuSse41},  {"sse4.2", kCpuSse42},  {"avx", kCpuAvx},
    {"avx2", kCpuAvx2},   {"fma", kCpuFma},       {"3dnow", kCpu3DNow},   {"3dnowext", kCpu3DNowExt},
};

// Equal without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::uint32_t ReadKernelFeatureWord() {
    const std::uint32_t word = CpuFeatures();
    const char* value = std::getenv("QUORVANE_CPU_FEATURES");
    if (value == nullptr || *value == '\0') return word;  // an empty value counts as unset
    // The mask can only clear bits, because it is ANDed in; a name cannot add a set the processor
    // lacks. Example: with a word holding SSE2, SSSE3 and AVX2, the value "sse2" keeps SSE2 plus
    // the bits outside kCpuInstructionSets, such as kCpuCpuid.
    const std::optional<std::uint32_t> mask = ParseCpuFeatureMask(value);
    if (!mask) {
        char line[320];
        // The value is cut to 160 characters so the whole line fits its 320-byte buffer.
        std::snprintf(line, sizeof line,
                      "Quorvane: (WARN) QUORVANE_CPU_FEATURES=\"%.160s\" names an unknown feature; the "
                      "processor's own features are used\r\n",
                      value);
        OutputDebugStringA(line);
        return word;
    }
    // Only instruction sets are masked: what CPUID itself reports stays.
    return word & (~kCpuInstructionSets | *mask);
}

}  // namespace

const char* KernelSetName(KernelSet set) {
    switch (set) {
        case KernelSet::Portable: return "portable";
        case KernelSet::Sse2: return "sse2";
        case KernelSet::Ssse3: return "ssse3";
        case KernelSet::Sse41: return "sse4.1";
        case KernelSet::Avx2: return "avx2";
    }
    // This is reached only for a value outside the enumerators.
    return "portable";
}

std::optional<std::uint32_t> ParseCpuFeatureMask(std::string_view text) {
    std::uint32_t mask = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // Commas and spaces both end a token, and two separators in a row give an empty token,
        // which is skipped. Example: "SSE2, ssse3" yields "SSE2", "" and "ssse3", so the mask is
        // kCpuSse2 | kCpuSsse3.
        const std::size_t end = text.find_first_of(", ", at);
        const std::string_view token = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (token.empty()) continue;
        // "none" adds nothing. On its own it yields a mask of 0, which clears every
        // instruction-set bit and leaves BestKernelSet at Portable; beside other names it has no
        // effect.
        if (SameName(token, "none")) continue;
        bool known = false;
        for (const FeatureName& entry : kFeatureNames)
            if (SameName(token, entry.name)) {
                mask |= entry.bit;
                known = true;
            }
        // A single unknown token rejects the whole value, even if earlier tokens matched.
        if (!known) return std::nullopt;
    }
    return mask;
}

std::uint32_t KernelFeatureWord() {
    // This is a function-local static, so the environment is read once on first call, and a parse
    // warning appears at most once per process.
    static const std::uint32_t word = ReadKernelFeatureWord();
    return word;
}

KernelSet ActiveKernelSet() { return BestKernelSet(KernelFeatureWord()); }

}  // namespace qv::platform

namespace qv {

const char* GetKernelSetName() { return platform::KernelSetName(platform::ActiveKernelSet()); }

}  // namespace qv

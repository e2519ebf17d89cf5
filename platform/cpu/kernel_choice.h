// The choice of the library's own kernels (pixel rows, PNG rows, block
// decoders, the frame scaler): each kernel set keeps a table of variants
// (portable, SSE2, SSSE3, SSE4.1, AVX2 where one pays) and takes, once at
// first use, the best one the feature word allows. QUORVANE_CPU_FEATURES
// masks the word for this choice only ("none", or names such as
// "sse2,ssse3,sse4.1"); the Windows-style processor queries keep answering
// for the processor itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/cpu/feature_word.h"

namespace qv::platform {

// Kernel levels, each needing the features of those below it.
enum class KernelSet : std::uint8_t { Portable, Sse2, Ssse3, Sse41, Avx2 };
constexpr int kKernelSetCount = 5;

// What each level needs of the word: its own set and those of the levels
// below (kCpuAvx2 is only set where the system saves the YMM registers).
constexpr std::uint32_t KernelSetNeeds(KernelSet set) {
    switch (set) {
        case KernelSet::Portable: return 0;
        case KernelSet::Sse2: return kCpuSse2;
        case KernelSet::Ssse3: return kCpuSse2 | kCpuSsse3;
        case KernelSet::Sse41: return kCpuSse2 | kCpuSsse3 | kCpuSse41;
        case KernelSet::Avx2: return kCpuSse2 | kCpuSsse3 | kCpuSse41 | kCpuAvx2;
    }
    return ~0u;
}

constexpr bool KernelSetRuns(KernelSet set, std::uint32_t word) {
    return (word & KernelSetNeeds(set)) == KernelSetNeeds(set);
}

// The highest level the word allows.
constexpr KernelSet BestKernelSet(std::uint32_t word) {
    for (int level = kKernelSetCount - 1; level > 0; --level)
        if (KernelSetRuns(static_cast<KernelSet>(level), word)) return static_cast<KernelSet>(level);
    return KernelSet::Portable;
}

// The variant a kernel set takes: the highest level at or below the best one
// the word allows for which the set has a variant (bit n of `built` for
// level n; the portable variant always exists).
constexpr KernelSet ChooseKernelVariant(std::uint32_t word, std::uint32_t built) {
    for (int level = static_cast<int>(BestKernelSet(word)); level > 0; --level)
        if (((built >> level) & 1u) != 0) return static_cast<KernelSet>(level);
    return KernelSet::Portable;
}

// "portable", "sse2", "ssse3", "sse4.1", "avx2".
const char* KernelSetName(KernelSet set);

// The instruction-set bits that a QUORVANE_CPU_FEATURES value keeps: "none"
// keeps none, otherwise names separated by commas or spaces (mmx, sse, sse2, sse3, ssse3, sse4.1, sse4.2, avx, avx2, fma,
// 3dnow, 3dnowext; any case). Nothing for a value with an unknown name.
std::optional<std::uint32_t> ParseCpuFeatureMask(std::string_view text);

// The word the kernels are chosen by: the processor's, masked by
// QUORVANE_CPU_FEATURES when it is set and not empty. Read once per process; a value that
// does not parse leaves the word whole and says so once on the debug output.
std::uint32_t KernelFeatureWord();

// The level every kernel set is chosen at: BestKernelSet(KernelFeatureWord()).
KernelSet ActiveKernelSet();

// The variant a kernel set with the variants `built` takes in this process.
inline KernelSet ActiveKernelVariant(std::uint32_t built) {
    return ChooseKernelVariant(KernelFeatureWord(), built);
}

// Bit for `set` in a `built` mask.
constexpr std::uint32_t KernelBit(KernelSet set) { return 1u << static_cast<int>(set); }

// A kernel set's table of variants, by level: null where the set has no
// variant of that level (or it is not built on this host); the portable
// entry is never null.
template <typename Kernel>
using KernelTable = Kernel[kKernelSetCount];

template <typename Kernel>
constexpr std::uint32_t BuiltVariants(const KernelTable<Kernel>& table) {
    std::uint32_t built = 0;
    for (int level = 0; level < kKernelSetCount; ++level)
        if (table[level] != nullptr) built |= 1u << level;
    return built;
}

// The entry this process takes from `table` (callers keep it in a static).
template <typename Kernel>
Kernel ChooseKernel(const KernelTable<Kernel>& table) {
    return table[static_cast<int>(ActiveKernelVariant(BuiltVariants(table)))];
}

}  // namespace qv::platform

// The x86 variants are built on x86 hosts only. SSE2 is part of x86-64, so
// its code needs no flags; SSSE3, SSE4.1 and AVX2 code carries a target
// attribute and runs only where the feature word allows it.
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define QV_KERNELS_X86 1
#else
#define QV_KERNELS_X86 0
#endif

namespace qv::platform {

}  // namespace qv::platform

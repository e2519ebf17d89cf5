// The table of fast path kernels, expanded from the one format list, and the
// choice of a kernel for a pair of linked codecs.
#include "pixel/fast_convert.h"

#include <array>
#include <cstring>

#include "pixel/fast_kernels.h"

namespace qv::detail {
namespace {

// The format list is expanded twice, each time with only one macro producing entries. The order of
// this list gives the row index of every kernel table.
constexpr D3DFORMAT kSources[] = {
#define QV_FAST_SOURCE(format) format,
#define QV_FAST_DESTINATION(format)
#include "pixel/fast_formats.inl"
#undef QV_FAST_SOURCE
#undef QV_FAST_DESTINATION
};

// The order of this list gives the column index of every kernel table, so kernels[s][d] belongs to
// kSources[s] and kDestinations[d].
constexpr D3DFORMAT kDestinations[] = {
#define QV_FAST_SOURCE(format)
#define QV_FAST_DESTINATION(format) format,
#include "pixel/fast_formats.inl"
#undef QV_FAST_SOURCE
#undef QV_FAST_DESTINATION
};

constexpr std::size_t kSourceCount = std::size(kSources);
constexpr std::size_t kDestinationCount = std::size(kDestinations);

// Checked at compile time. Each format must have a codec layout, since FindCodecLayout returns
// kCodecLayoutCount when it finds none, and each format may appear only once. A repeated entry
// would never be reached, because FindKernelIn stops at the first match.
constexpr bool ListsAreSound() {
    for (std::size_t i = 0; i < kSourceCount; ++i) {
        if (FindCodecLayout(kSources[i]) == kCodecLayoutCount) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (kSources[j] == kSources[i]) return false;
    }
    for (std::size_t i = 0; i < kDestinationCount; ++i) {
        if (FindCodecLayout(kDestinations[i]) == kCodecLayoutCount) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (kDestinations[j] == kDestinations[i]) return false;
    }
    return true;
}
static_assert(ListsAreSound(), "every fast path format has a codec and stands once in its list");

// Equal layouts get a null entry, so FindKernel reports no kernel for them. A palette source gets
// a table lookup sized by the destination's bytes. Any other pair gets PairKernel's row, whose
// static_assert rejects pairs the kernels cannot reproduce.
template <bool kVector, std::size_t SourceIndex, std::size_t DestinationIndex>
constexpr FastRowKernel KernelFor() {
    constexpr std::size_t s = FindCodecLayout(kSources[SourceIndex]);
    constexpr std::size_t d = FindCodecLayout(kDestinations[DestinationIndex]);
    if constexpr (s == d) {
        return nullptr;  // equal formats are a byte copy
    } else if constexpr (kCodecLayouts[s].shape == CodecShape::Palette) {
        return &fast::PaletteRow<kCodecLayouts[d].bitsPerPixel / 8>;
    } else {
        return &fast::PairKernel<s, d>::template Row<kVector>;
    }
}

template <bool kVector, std::size_t SourceIndex, std::size_t... DestinationIndex>
constexpr std::array<FastRowKernel, kDestinationCount> KernelRow(std::index_sequence<DestinationIndex...>) {
    return {KernelFor<kVector, SourceIndex, DestinationIndex>()...};
}

using PairTable = std::array<std::array<FastRowKernel, kDestinationCount>, kSourceCount>;

// The pack expansions nest source over destination, which keeps the table in the same order as the
// two lists.
template <bool kVector, std::size_t... SourceIndex>
constexpr PairTable KernelTable(std::index_sequence<SourceIndex...>) {
    return {KernelRow<kVector, SourceIndex>(std::make_index_sequence<kDestinationCount>())...};
}

// The kernels of every pair, one table per variant.
constexpr PairTable kPortableKernels = KernelTable<false>(std::make_index_sequence<kSourceCount>());
#if QV_FAST_VECTORS
constexpr PairTable kSse2Kernels = KernelTable<true>(std::make_index_sequence<kSourceCount>());
#endif
// Indexed by KernelSet cast to int. Slot 0 is portable and slot 1 is SSE2, present only when
// vectors are built. The remaining slots are null, so FindFastRowKernel returns null for them.
constexpr platform::KernelTable<const PairTable*> kVariants = {
    &kPortableKernels,
#if QV_FAST_VECTORS
    &kSse2Kernels,
#else
    nullptr,
#endif
    nullptr, nullptr, nullptr};

// Skips each format paired with itself, so kPairs lists exactly this many entries.
constexpr std::size_t kPairCount = [] {
    std::size_t n = 0;
    for (D3DFORMAT s : kSources)
        for (D3DFORMAT d : kDestinations) n += s != d ? 1 : 0;
    return n;
}();

constexpr std::array<FastFormatPair, kPairCount> kPairs = [] {
    std::array<FastFormatPair, kPairCount> pairs{};
    std::size_t n = 0;
    for (D3DFORMAT s : kSources)
        for (D3DFORMAT d : kDestinations)
            if (s != d) pairs[n++] = {s, d};
    return pairs;
}();

// A linear scan. It returns null when either format is missing from its list or when the entry
// itself is null.
FastRowKernel FindKernelIn(const PairTable& kernels, D3DFORMAT source, D3DFORMAT destination) {
    for (std::size_t s = 0; s < kSourceCount; ++s) {
        if (kSources[s] != source) continue;
        for (std::size_t d = 0; d < kDestinationCount; ++d)
            if (kDestinations[d] == destination) return kernels[s][d];
    }
    return nullptr;
}

FastRowKernel FindKernel(D3DFORMAT source, D3DFORMAT destination) {
    // The variant is chosen once, on the first call, and every later lookup in this process reuses
    // it.
    static const PairTable* const chosen = platform::ChooseKernel(kVariants);
    return FindKernelIn(*chosen, source, destination);
}

// The byte that a palette channel was made from, or -1 when the channel is
// not exactly byte / 255 (then only the float path reproduces it).
int PaletteByte(float channel) {
    // Written as a negated test so that a NaN also fails.
    if (!(channel >= 0.0f && channel <= 1.0f)) return -1;
    const auto byte = static_cast<std::uint32_t>(channel * 255.0f + 0.5f);
    // Worked example: 0.5f gives byte 128, but 128/255 is about 0.50196, not 0.5, so the result is
    // -1. By contrast, 51/255 gives back 51.
    return static_cast<float>(byte) * (1.0f / 255.0f) == channel ? static_cast<int>(byte) : -1;
}

}  // namespace

std::span<const FastFormatPair> FastFormatPairs() { return kPairs; }

FastRowKernel FindFastRowKernel(platform::KernelSet set, D3DFORMAT source, D3DFORMAT destination) {
    const PairTable* kernels = kVariants[static_cast<int>(set)];
    return kernels == nullptr ? nullptr : FindKernelIn(*kernels, source, destination);
}

bool FastRowConverter::Prepare(const PixelCodec& source, const PixelCodec& destination) {
    kernel_ = nullptr;
    context_ = nullptr;
    // A colour key, or sRGB on only one side, is work the kernels do not perform.
    if (source.colorKey() != 0 || source.srgb() != destination.srgb()) return false;
    if (destination.dithers() || destination.diffuses()) return false;
    if (!source.hasPixelSize() || !destination.hasPixelSize()) return false;
    const FastRowKernel kernel = FindKernel(source.format(), destination.format());
    if (kernel == nullptr) return false;

    if (source.isPalettized()) {
        // Each palette entry as an A8R8G8B8 pixel, converted once into the
        // destination format: the same channels the float path decodes.
        if (source.palette() == nullptr) return false;
        std::uint32_t argb[256];
        for (int i = 0; i < 256; ++i) {
            const FloatPixel& e = source.palette()[i];
            const int r = PaletteByte(e.r), g = PaletteByte(e.g), b = PaletteByte(e.b), a = PaletteByte(e.a);
            // One inexact channel in any of the 256 entries rules out the fast path, and kernel_
            // stays null.
            if (r < 0 || g < 0 || b < 0 || a < 0) return false;
            argb[i] = static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
                      static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
        }
        if (destination.format() == D3DFMT_A8R8G8B8) {
            std::memcpy(paletteWords_, argb, sizeof argb);
        } else {
            // The palette is converted once through the A8R8G8B8-to-destination kernel. That pair
            // must itself have a kernel, and null is a valid context because A8R8G8B8 has no
            // palette.
            const FastRowKernel fromArgb = FindKernel(D3DFMT_A8R8G8B8, destination.format());
            if (fromArgb == nullptr) return false;
            // Large enough for 256 pixels of up to 4 bytes each.
            std::uint8_t converted[256 * 4];
            fromArgb(reinterpret_cast<const std::uint8_t*>(argb), converted, 256, nullptr);
            const std::uint32_t bytes = destination.bytesPerPixel();
            for (int i = 0; i < 256; ++i) {
                std::uint32_t w = 0;
                // Each entry's bytes are copied into a zeroed word, and PaletteRow writes back
                // that same byte count.
                std::memcpy(&w, converted + static_cast<std::size_t>(i) * bytes, bytes);
                paletteWords_[i] = w;
            }
        }
        // The kernel reads this converter's own table on every ConvertRow.
        context_ = paletteWords_;
    }
    // Set last, so any earlier false return leaves kernel_ null. Because ConvertRow calls kernel_
    // without checking it, ConvertRow is only valid after Prepare has returned true.
    kernel_ = kernel;
    return true;
}

}  // namespace qv::detail

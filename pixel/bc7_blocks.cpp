// BC7 block decoding. A block starts with its mode: the number of zero bits
// below the first set bit. The mode fixes the number of subsets, the bits of
// the partition number, rotation and index selection, the precision of the
// colour and alpha end points, their p-bits (one low bit per end point, or
// one shared by both end points of a subset) and the index widths. Fields
// follow in that order, end points channel by channel (all reds, then all
// greens, ...), then the p-bits, then the indices pixel by pixel.
#include "pixel/bc7_blocks.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/cpu/kernel_choice.h"

#if QV_KERNELS_X86
#include <emmintrin.h>
#endif

#include "pixel/bc_blocks.h"
#include "pixel/bc_partitions.h"

namespace qv::detail {
namespace {

inline std::uint8_t Interpolate(std::uint32_t e0, std::uint32_t e1, std::uint32_t w) {
    return static_cast<std::uint8_t>(((64 - w) * e0 + w * e1 + 32) >> 6);
}

}  // namespace

namespace {

#if QV_KERNELS_X86
// The `Entries` packed R, G, B, A words between end points e0 and e1, with
// SSE2: the portable loop's words.
template <unsigned Entries>
void BuildPaletteSse2(const std::uint32_t* e0, const std::uint32_t* e1, const std::uint8_t* weights,
                      std::uint32_t* palette) {
    // Two entries per vector of eight 16-bit lanes, four entries per store.
    const __m128i a = _mm_setr_epi16(static_cast<short>(e0[0]), static_cast<short>(e0[1]), static_cast<short>(e0[2]),
                                     static_cast<short>(e0[3]), static_cast<short>(e0[0]), static_cast<short>(e0[1]),
                                     static_cast<short>(e0[2]), static_cast<short>(e0[3]));
    const __m128i b = _mm_setr_epi16(static_cast<short>(e1[0]), static_cast<short>(e1[1]), static_cast<short>(e1[2]),
                                     static_cast<short>(e1[3]), static_cast<short>(e1[0]), static_cast<short>(e1[1]),
                                     static_cast<short>(e1[2]), static_cast<short>(e1[3]));
    const __m128i k64 = _mm_set1_epi16(64), k32 = _mm_set1_epi16(32);
    const auto pair = [&](unsigned k) {
        const __m128i w = _mm_setr_epi16(weights[k], weights[k], weights[k], weights[k], weights[k + 1],
                                         weights[k + 1], weights[k + 1], weights[k + 1]);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(k64, w)), _mm_mullo_epi16(b, w)), k32);
        return _mm_srli_epi16(sum, 6);
    };
    for (unsigned k = 0; k < Entries; k += 4)
        _mm_store_si128(reinterpret_cast<__m128i*>(palette + k), _mm_packus_epi16(pair(k), pair(k + 2)));
}
#endif

// The `Entries` packed R, G, B, A words between end points e0 and e1.
template <unsigned Entries, bool kVector>
void BuildPalette(const std::uint32_t* e0, const std::uint32_t* e1, const std::uint8_t* weights,
                  std::uint32_t* palette) {
#if QV_KERNELS_X86
    if constexpr (kVector) return BuildPaletteSse2<Entries>(e0, e1, weights, palette);
#endif
    for (unsigned k = 0; k < Entries; ++k) {
        std::uint32_t word = 0;
        for (unsigned c = 0; c < 4; ++c) word |= std::uint32_t{Interpolate(e0[c], e1[c], weights[k])} << (8 * c);
        palette[k] = word;
    }
}

// `count` bits of the block from bit `at` up.
inline std::uint32_t Field(BlockBits bits, unsigned at, unsigned count) {
    return static_cast<std::uint32_t>(bits >> at) & ((1u << count) - 1);
}

// Byte position of channel c (0 R, 1 G, 2 B, 3 A) in a pixel.
template <bool Bgra>
constexpr unsigned ByteOf(unsigned c) {
    return Bgra && c != 1 && c != 3 ? 2 - c : c;
}

// One mode's block into four rows of `pitch` bytes, R, G, B, A bytes per
// pixel (B, G, R, A with `Bgra`), with the mode's layout known at compile
// time. The colours a subset can take are worked out once as packed pixel
// words (colour and alpha apart when they have their own indices, with the
// rotation applied to where each lands); each pixel then picks its words.
template <unsigned Mode, bool Bgra, bool kVector>
void DecodeMode(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block) {
    constexpr Bc7Mode m = kBc7Modes[Mode];
    constexpr unsigned kEnds = 2u * m.subsets;
    const BlockBits bits = LoadBlockBits(block);
    constexpr unsigned kPartitionAt = Mode + 1;
    constexpr unsigned kRotationAt = kPartitionAt + m.partitionBits;
    constexpr unsigned kSelectionAt = kRotationAt + m.rotationBits;
    constexpr unsigned kColoursAt = kSelectionAt + m.selectionBits;
    constexpr unsigned kAlphasAt = kColoursAt + 3 * kEnds * m.colorBits;
    constexpr unsigned kPBitsAt = kAlphasAt + kEnds * m.alphaBits;
    constexpr unsigned kIndicesAt = kPBitsAt + kEnds * m.endpointPBits + m.subsets * m.sharedPBits;
    const unsigned partition = m.partitionBits != 0 ? Field(bits, kPartitionAt, m.partitionBits) : 0;
    const unsigned rotation = m.rotationBits != 0 ? Field(bits, kRotationAt, m.rotationBits) : 0;
    const unsigned selection = m.selectionBits != 0 ? Field(bits, kSelectionAt, m.selectionBits) : 0;

    constexpr bool kPBits = m.endpointPBits != 0 || m.sharedPBits != 0;
    constexpr unsigned kColorBits = m.colorBits + (kPBits ? 1 : 0);
    constexpr unsigned kAlphaBits = m.alphaBits + (kPBits && m.alphaBits != 0 ? 1 : 0);
    // End points as R, G, B, A values widened to 8 bits.
    std::uint32_t ep[6][4];
    for (unsigned e = 0; e < kEnds; ++e) {
        std::uint32_t p = 0;
        if constexpr (m.endpointPBits != 0) p = Field(bits, kPBitsAt + e, 1);
        if constexpr (m.sharedPBits != 0) p = Field(bits, kPBitsAt + e / 2, 1);
        for (unsigned c = 0; c < 3; ++c) {
            const std::uint32_t v = Field(bits, kColoursAt + (c * kEnds + e) * m.colorBits, m.colorBits);
            ep[e][c] = WidenTo8(kPBits ? v << 1 | p : v, kColorBits);
        }
        if constexpr (m.alphaBits != 0) {
            const std::uint32_t v = Field(bits, kAlphasAt + e * m.alphaBits, m.alphaBits);
            ep[e][3] = WidenTo8(kPBits ? v << 1 | p : v, kAlphaBits);
        } else {
            ep[e][3] = 255;
        }
        if constexpr (Bgra && m.secondIndexBits == 0) std::swap(ep[e][0], ep[e][2]);
    }

    const auto store = [&](unsigned i, std::uint32_t word) {
        std::memcpy(out + (i / 4) * pitch + 4 * (i % 4), &word, 4);
    };
    if constexpr (m.secondIndexBits == 0) {
        constexpr unsigned kEntries = 1u << m.indexBits;
        constexpr const std::uint8_t* kW = Bc7WeightsFor(m.indexBits);
        constexpr unsigned kIndexBits = 128 - kIndicesAt;
        static_assert(kIndexBits < 64 && 16 * m.indexBits <= 64);
        alignas(16) std::uint32_t palette[3 * kEntries];
        for (unsigned s = 0; s < m.subsets; ++s)
            BuildPalette<kEntries, kVector>(ep[2 * s], ep[2 * s + 1], kW, palette + s * kEntries);
        const std::uint64_t packed = static_cast<std::uint64_t>(bits >> kIndicesAt);
        constexpr std::uint64_t kMask = kEntries - 1;
        if constexpr (m.subsets == 1) {
            constexpr unsigned kAnchor[1] = {0};
            const std::uint64_t indices = SpreadIndices<m.indexBits>(packed, kAnchor, 1);
            for (unsigned i = 0; i < 16; ++i) store(i, palette[(indices >> (m.indexBits * i)) & kMask]);
        } else {
            const PartitionShape& shape = kPartitionShapes[m.subsets - 1][partition];
            unsigned anchors[3] = {0, shape.anchor[1], m.subsets == 3 ? shape.anchor[2] : 0u};
            if (m.subsets == 3 && anchors[2] < anchors[1]) std::swap(anchors[1], anchors[2]);
            const std::uint64_t indices = SpreadIndices<m.indexBits>(packed, anchors, m.subsets);
            for (unsigned i = 0; i < 16; ++i)
                store(i, palette[shape.subset[i] * kEntries + ((indices >> (m.indexBits * i)) & kMask)]);
        }
    } else {
        // Colour and alpha palettes of the narrow (first) and wide (second)
        // index sets; `selection` says which set picks colours.
        constexpr unsigned kNarrow = 1u << m.indexBits, kWide = 1u << m.secondIndexBits;
        const unsigned colourBits = selection ? m.secondIndexBits : m.indexBits;
        const std::uint8_t* cw = Bc7WeightsFor(colourBits);
        const std::uint8_t* aw = Bc7WeightsFor(selection ? m.indexBits : m.secondIndexBits);
        // The rotation swaps alpha with one colour channel: alpha's value
        // lands where that channel goes, and the channel's in the alpha byte.
        const unsigned swapped = rotation == 0 ? 3 : rotation - 1;
        unsigned byteOf[3];
        for (unsigned c = 0; c < 3; ++c) byteOf[c] = c == swapped ? 3 : ByteOf<Bgra>(c);
        const unsigned alphaAt = ByteOf<Bgra>(swapped);
        std::uint32_t colour[kWide > kNarrow ? kWide : kNarrow], alpha[kWide > kNarrow ? kWide : kNarrow];
        for (unsigned k = 0; k < (1u << colourBits); ++k) {
            std::uint32_t word = 0;
            for (unsigned c = 0; c < 3; ++c) word |= std::uint32_t{Interpolate(ep[0][c], ep[1][c], cw[k])} << (8 * byteOf[c]);
            colour[k] = word;
        }
        const unsigned alphaCount = selection ? kNarrow : kWide;
        for (unsigned k = 0; k < alphaCount; ++k)
            alpha[k] = std::uint32_t{Interpolate(ep[0][3], ep[1][3], aw[k])} << (8 * alphaAt);
        constexpr unsigned kFirstBits = 16 * m.indexBits - 1, kSecondAt = kIndicesAt + kFirstBits;
        static_assert(kSecondAt + 16 * m.secondIndexBits - 1 == 128);
        constexpr unsigned kAnchor[1] = {0};
        const std::uint64_t first = SpreadIndices<m.indexBits>(
            static_cast<std::uint64_t>(bits >> kIndicesAt) & ((std::uint64_t{1} << kFirstBits) - 1), kAnchor, 1);
        const std::uint64_t second =
            SpreadIndices<m.secondIndexBits>(static_cast<std::uint64_t>(bits >> kSecondAt), kAnchor, 1);
        constexpr std::uint64_t kNarrowMask = kNarrow - 1, kWideMask = kWide - 1;
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned a = static_cast<unsigned>((first >> (m.indexBits * i)) & kNarrowMask);
            const unsigned b = static_cast<unsigned>((second >> (m.secondIndexBits * i)) & kWideMask);
            store(i, selection ? colour[b] | alpha[a] : colour[a] | alpha[b]);
        }
    }
}

using ModeDecoder = void (*)(std::uint8_t*, std::size_t, const std::uint8_t*);
template <bool Bgra, bool kVector>
constexpr ModeDecoder kModeDecoders[8] = {
    DecodeMode<0, Bgra, kVector>, DecodeMode<1, Bgra, kVector>, DecodeMode<2, Bgra, kVector>,
    DecodeMode<3, Bgra, kVector>, DecodeMode<4, Bgra, kVector>, DecodeMode<5, Bgra, kVector>,
    DecodeMode<6, Bgra, kVector>, DecodeMode<7, Bgra, kVector>};

template <bool kVector>
void DecodePixels(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block, bool bgra) {
    if (block[0] == 0) {  // no mode bit: reserved, reads as transparent black
        for (int y = 0; y < 4; ++y) std::memset(out + y * pitch, 0, 16);
        return;
    }
    const unsigned mode = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(block[0])));
    (bgra ? kModeDecoders<true, kVector> : kModeDecoders<false, kVector>)[mode](out, pitch, block);
}

constexpr platform::KernelTable<Bc7PixelDecoder> kVariants = {
    &DecodePixels<false>,
#if QV_KERNELS_X86
    &DecodePixels<true>,
#else
    nullptr,
#endif
    nullptr, nullptr, nullptr};

}  // namespace

Bc7PixelDecoder Bc7PixelDecoderVariant(platform::KernelSet set) { return kVariants[static_cast<int>(set)]; }

void DecodeBc7Pixels(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block, bool bgra) {
    static const Bc7PixelDecoder chosen = platform::ChooseKernel(kVariants);
    chosen(out, pitch, block, bgra);
}

void DecodeBc7Rgba8(std::uint8_t* rgba, const std::uint8_t* block) { DecodeBc7Pixels(rgba, 16, block, false); }

HRESULT DecodeBc7Block(FloatPixel* pixels, const std::uint8_t* block) {
    std::uint8_t rgba[64];
    DecodeBc7Rgba8(rgba, block);
    constexpr float kStep = 1.0f / 255.0f;
    for (int i = 0; i < 16; ++i)
        pixels[i] = {rgba[4 * i] * kStep, rgba[4 * i + 1] * kStep, rgba[4 * i + 2] * kStep, rgba[4 * i + 3] * kStep};
    return S_OK;
}

}  // namespace qv::detail

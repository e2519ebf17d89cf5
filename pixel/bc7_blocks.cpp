// BC7 block decoding. A block starts with its mode: the number of zero bits
// below the first set bit. The mode fixes the number of subsets, the bits of
// the partition number, rotation and index selection, the precision of the
// colour and alpha end points, their p-bits (one low bit per end point, or
// one shared by both end points of a subset) and the index widths. Fields
// follow in that order, end points channel by channel (all reds, then all
// greens, ...), then the p-bits, then the indices pixel by pixel.
#include "pixel/bc7_blocks.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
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

// The `Entries` packed R, G, B, A words between end points e0 and e1.
template <unsigned Entries>
void BuildPalette(const std::uint32_t* e0, const std::uint32_t* e1, const std::uint8_t* weights,
                  std::uint32_t* palette) {
#if defined(__SSE2__)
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
#else
    for (unsigned k = 0; k < Entries; ++k) {
        std::uint32_t word = 0;
        for (unsigned c = 0; c < 4; ++c) word |= std::uint32_t{Interpolate(e0[c], e1[c], weights[k])} << (8 * c);
        palette[k] = word;
    }
#endif
}

// One mode's block, with the mode's widths known at compile time. The
// colours a subset can take are worked out once as packed R, G, B, A words
// (colour and alpha apart when they have their own indices, with the
// rotation applied to where each lands); each pixel then picks its words.
template <unsigned Mode>
void DecodeMode(std::uint8_t* rgba, const std::uint8_t* block) {
    constexpr Bc7Mode m = kBc7Modes[Mode];
    constexpr unsigned kEnds = 2u * m.subsets;
    BlockBits bits(block);
    bits.Take(Mode + 1);
    unsigned partition = 0, rotation = 0, selection = 0;
    if constexpr (m.partitionBits != 0) partition = bits.Take(m.partitionBits);
    if constexpr (m.rotationBits != 0) rotation = bits.Take(m.rotationBits);
    if constexpr (m.selectionBits != 0) selection = bits.Take(m.selectionBits);

    std::uint32_t ep[6][4];
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned e = 0; e < kEnds; ++e) ep[e][c] = bits.Take(m.colorBits);
    for (unsigned e = 0; e < kEnds; ++e) ep[e][3] = m.alphaBits != 0 ? bits.Take(m.alphaBits) : 255;
    constexpr bool kPBits = m.endpointPBits != 0 || m.sharedPBits != 0;
    constexpr unsigned kColorBits = m.colorBits + (kPBits ? 1 : 0);
    constexpr unsigned kAlphaBits = m.alphaBits + (kPBits && m.alphaBits != 0 ? 1 : 0);
    if constexpr (kPBits) {
        std::uint32_t p[6];
        if constexpr (m.endpointPBits != 0) {
            for (unsigned e = 0; e < kEnds; ++e) p[e] = bits.Take(1);
        } else {
            for (unsigned s = 0; s < m.subsets; ++s) p[2 * s] = p[2 * s + 1] = bits.Take(1);
        }
        for (unsigned e = 0; e < kEnds; ++e)
            for (unsigned c = 0; c < (m.alphaBits != 0 ? 4u : 3u); ++c) ep[e][c] = ep[e][c] << 1 | p[e];
    }
    for (unsigned e = 0; e < kEnds; ++e) {
        for (unsigned c = 0; c < 3; ++c) ep[e][c] = WidenTo8(ep[e][c], kColorBits);
        if constexpr (m.alphaBits != 0) ep[e][3] = WidenTo8(ep[e][3], kAlphaBits);
    }

    const PartitionShape& shape = kPartitionShapes[m.subsets - 1][partition];
    if constexpr (m.secondIndexBits == 0) {
        constexpr unsigned kEntries = 1u << m.indexBits;
        constexpr const std::uint8_t* kW = Bc7WeightsFor(m.indexBits);
        alignas(16) std::uint32_t palette[3][kEntries];
        for (unsigned s = 0; s < m.subsets; ++s) BuildPalette<kEntries>(ep[2 * s], ep[2 * s + 1], kW, palette[s]);
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned s = m.subsets == 1 ? 0 : shape.subset[i];
            const bool anchor = m.subsets == 1 ? i == 0 : i == shape.anchor[s];
            const std::uint32_t word = palette[s][bits.Take(m.indexBits - (anchor ? 1 : 0))];
            std::memcpy(rgba + 4 * i, &word, 4);
        }
    } else {
        // Colour and alpha palettes of the narrow (first) and wide (second)
        // index sets; `selection` says which set picks colours.
        constexpr unsigned kNarrow = 1u << m.indexBits, kWide = 1u << m.secondIndexBits;
        const unsigned colourBits = selection ? m.secondIndexBits : m.indexBits;
        const std::uint8_t* cw = Bc7WeightsFor(colourBits);
        const std::uint8_t* aw = Bc7WeightsFor(selection ? m.indexBits : m.secondIndexBits);
        // Byte positions of the interpolated alpha and the colour channel it
        // trades places with.
        const unsigned alphaAt = rotation == 0 ? 3 : rotation - 1;
        std::uint32_t colour[kWide > kNarrow ? kWide : kNarrow], alpha[kWide > kNarrow ? kWide : kNarrow];
        for (unsigned k = 0; k < (1u << colourBits); ++k) {
            std::uint32_t word = 0;
            for (unsigned c = 0; c < 3; ++c)
                word |= std::uint32_t{Interpolate(ep[0][c], ep[1][c], cw[k])} << (8 * (c == alphaAt ? 3 : c));
            colour[k] = word;
        }
        const unsigned alphaCount = selection ? kNarrow : kWide;
        for (unsigned k = 0; k < alphaCount; ++k)
            alpha[k] = std::uint32_t{Interpolate(ep[0][3], ep[1][3], aw[k])} << (8 * alphaAt);
        std::uint8_t first[16];
        for (unsigned i = 0; i < 16; ++i) first[i] = static_cast<std::uint8_t>(bits.Take(m.indexBits - (i == 0)));
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned second = bits.Take(m.secondIndexBits - (i == 0));
            const std::uint32_t word = selection ? colour[second] | alpha[first[i]] : colour[first[i]] | alpha[second];
            std::memcpy(rgba + 4 * i, &word, 4);
        }
    }
}

using ModeDecoder = void (*)(std::uint8_t*, const std::uint8_t*);
constexpr ModeDecoder kModeDecoders[8] = {DecodeMode<0>, DecodeMode<1>, DecodeMode<2>, DecodeMode<3>,
                                          DecodeMode<4>, DecodeMode<5>, DecodeMode<6>, DecodeMode<7>};

}  // namespace

void DecodeBc7Rgba8(std::uint8_t* rgba, const std::uint8_t* block) {
    if (block[0] == 0) {  // no mode bit: reserved, reads as transparent black
        std::memset(rgba, 0, 64);
        return;
    }
    kModeDecoders[std::countr_zero(static_cast<unsigned>(block[0]))](rgba, block);
}

HRESULT DecodeBc7Block(FloatPixel* pixels, const std::uint8_t* block) {
    std::uint8_t rgba[64];
    DecodeBc7Rgba8(rgba, block);
    constexpr float kStep = 1.0f / 255.0f;
    for (int i = 0; i < 16; ++i)
        pixels[i] = {rgba[4 * i] * kStep, rgba[4 * i + 1] * kStep, rgba[4 * i + 2] * kStep, rgba[4 * i + 3] * kStep};
    return S_OK;
}

}  // namespace qv::detail

// BC7 block decoding. A block starts with its mode: the number of zero bits
// below the first set bit. The mode fixes the number of subsets, the bits of
// the partition number, rotation and index selection, the precision of the
// colour and alpha end points, their p-bits (one low bit per end point, or
// one shared by both end points of a subset) and the index widths. Fields
// follow in that order, end points channel by channel (all reds, then all
// greens, ...), then the p-bits, then the indices pixel by pixel.
#include "pixel/bc7_blocks.h"

#include "pixel/bc_blocks.h"
#include "pixel/bc_partitions.h"

namespace qv::detail {
namespace {

struct Bc7Mode {
    std::uint8_t subsets;
    std::uint8_t partitionBits;
    std::uint8_t rotationBits;
    std::uint8_t selectionBits;
    std::uint8_t colorBits;
    std::uint8_t alphaBits;
    std::uint8_t endpointPBits;  // one p-bit per end point
    std::uint8_t sharedPBits;    // one p-bit per subset
    std::uint8_t indexBits;
    std::uint8_t secondIndexBits;
};

// clang-format off
constexpr Bc7Mode kModes[8] = {
    // subsets partition rotation selection colour alpha pEnd pShared index index2
    {3,        4,        0,       0,        4,     0,    1,   0,      3,    0},
    {2,        6,        0,       0,        6,     0,    0,   1,      3,    0},
    {3,        6,        0,       0,        5,     0,    0,   0,      2,    0},
    {2,        6,        0,       0,        7,     0,    1,   0,      2,    0},
    {1,        0,        2,       1,        5,     6,    0,   0,      2,    3},
    {1,        0,        2,       0,        7,     8,    0,   0,      2,    2},
    {1,        0,        0,       0,        7,     7,    1,   0,      4,    0},
    {2,        6,        0,       0,        5,     5,    1,   0,      2,    0},
};
// clang-format on

constexpr const std::uint8_t* WeightsFor(unsigned bits) {
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

// A value of `bits` bits widened to 8 by repeating its top bits below.
inline std::uint32_t Widen(std::uint32_t v, unsigned bits) {
    v <<= 8 - bits;
    return v | v >> bits;
}

inline std::uint8_t Interpolate(std::uint32_t e0, std::uint32_t e1, std::uint32_t w) {
    return static_cast<std::uint8_t>(((64 - w) * e0 + w * e1 + 32) >> 6);
}

}  // namespace

void DecodeBc7Rgba8(std::uint8_t* rgba, const std::uint8_t* block) {
    unsigned mode = 0;
    while (mode < 8 && (block[0] >> mode & 1) == 0) ++mode;
    if (mode == 8) {  // no mode bit: reserved, reads as transparent black
        for (int i = 0; i < 64; ++i) rgba[i] = 0;
        return;
    }
    const Bc7Mode& m = kModes[mode];
    BlockBits bits(block);
    bits.Take(mode + 1);
    const unsigned partition = m.partitionBits ? bits.Take(m.partitionBits) : 0;
    const unsigned rotation = m.rotationBits ? bits.Take(m.rotationBits) : 0;
    const unsigned selection = m.selectionBits ? bits.Take(m.selectionBits) : 0;

    // End points: [subset * 2 + end][channel].
    std::uint32_t ep[6][4] = {};
    const unsigned ends = 2u * m.subsets;
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned e = 0; e < ends; ++e) ep[e][c] = bits.Take(m.colorBits);
    if (m.alphaBits != 0)
        for (unsigned e = 0; e < ends; ++e) ep[e][3] = bits.Take(m.alphaBits);

    unsigned colorBits = m.colorBits, alphaBits = m.alphaBits;
    if (m.endpointPBits != 0 || m.sharedPBits != 0) {
        std::uint32_t p[6];
        if (m.endpointPBits != 0) {
            for (unsigned e = 0; e < ends; ++e) p[e] = bits.Take(1);
        } else {
            for (unsigned s = 0; s < m.subsets; ++s) p[2 * s] = p[2 * s + 1] = bits.Take(1);
        }
        for (unsigned e = 0; e < ends; ++e)
            for (unsigned c = 0; c < 4; ++c) ep[e][c] = ep[e][c] << 1 | p[e];
        ++colorBits;
        if (alphaBits != 0) ++alphaBits;
    }
    for (unsigned e = 0; e < ends; ++e) {
        for (unsigned c = 0; c < 3; ++c) ep[e][c] = Widen(ep[e][c], colorBits);
        ep[e][3] = alphaBits != 0 ? Widen(ep[e][3], alphaBits) : 255;
    }

    const PartitionShape& shape = kPartitionShapes[m.subsets - 1][partition];
    std::uint8_t index[16], index2[16];
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned s = shape.subset[i];
        const bool anchor = i == shape.anchor[s];
        index[i] = static_cast<std::uint8_t>(bits.Take(m.indexBits - (anchor ? 1 : 0)));
    }
    if (m.secondIndexBits != 0)
        for (unsigned i = 0; i < 16; ++i) index2[i] = static_cast<std::uint8_t>(bits.Take(m.secondIndexBits - (i == 0)));

    const std::uint8_t* colorWeights = WeightsFor(m.indexBits);
    const std::uint8_t* alphaWeights = colorWeights;
    const std::uint8_t* colorIndex = index;
    const std::uint8_t* alphaIndex = index;
    if (m.secondIndexBits != 0) {
        alphaWeights = WeightsFor(m.secondIndexBits);
        alphaIndex = index2;
        if (selection != 0) {  // the wider indices pick colours, the narrower alphas
            colorWeights = alphaWeights;
            alphaWeights = WeightsFor(m.indexBits);
            colorIndex = index2;
            alphaIndex = index;
        }
    }
    for (unsigned i = 0; i < 16; ++i) {
        const std::uint32_t* e0 = ep[2 * shape.subset[i]];
        const std::uint32_t* e1 = ep[2 * shape.subset[i] + 1];
        const std::uint32_t cw = colorWeights[colorIndex[i]], aw = alphaWeights[alphaIndex[i]];
        std::uint8_t* px = rgba + 4 * i;
        px[0] = Interpolate(e0[0], e1[0], cw);
        px[1] = Interpolate(e0[1], e1[1], cw);
        px[2] = Interpolate(e0[2], e1[2], cw);
        px[3] = Interpolate(e0[3], e1[3], aw);
        if (rotation != 0) {  // alpha was stored in place of red, green or blue
            const std::uint8_t t = px[3];
            px[3] = px[rotation - 1];
            px[rotation - 1] = t;
        }
    }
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

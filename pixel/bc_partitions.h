// The partition shapes shared by the BC6H and BC7 block formats: which of
// the 16 pixels (row by row) belongs to which subset, and the anchor pixel of
// each subset, whose index is stored with one bit less (its top bit is 0).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qv::detail {

// Two subsets: bit i set puts pixel i in subset 1. BC6H uses the first 32.
// clang-format off
inline constexpr std::uint16_t kTwoSubsetMasks[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Anchor pixel of subset 1 of each two-subset shape.
inline constexpr std::uint8_t kTwoSubsetAnchors[64] = {
    15, 15, 15, 15, 15, 15, 15, 15,  15, 15, 15, 15, 15, 15, 15, 15,
    15,  2,  8,  2,  2,  8,  8, 15,   2,  8,  2,  2,  8,  8,  2,  2,
    15, 15,  6,  8,  2,  8, 15, 15,   2,  8,  2,  2,  2, 15, 15,  6,
     6,  2,  6,  8, 15, 15,  2,  2,  15, 15, 15, 15, 15,  2,  2, 15,
};

// Three subsets: the subset of each pixel, row by row.
inline constexpr std::uint8_t kThreeSubsetShapes[64][16] = {
    {0,0,1,1, 0,0,1,1, 0,2,2,1, 2,2,2,2}, {0,0,0,1, 0,0,1,1, 2,2,1,1, 2,2,2,1},
    {0,0,0,0, 2,0,0,1, 2,2,1,1, 2,2,1,1}, {0,2,2,2, 0,0,2,2, 0,0,1,1, 0,1,1,1},
    {0,0,0,0, 0,0,0,0, 1,1,2,2, 1,1,2,2}, {0,0,1,1, 0,0,1,1, 0,0,2,2, 0,0,2,2},
    {0,0,2,2, 0,0,2,2, 1,1,1,1, 1,1,1,1}, {0,0,1,1, 0,0,1,1, 2,2,1,1, 2,2,1,1},
    {0,0,0,0, 0,0,0,0, 1,1,1,1, 2,2,2,2}, {0,0,0,0, 1,1,1,1, 1,1,1,1, 2,2,2,2},
    {0,0,0,0, 1,1,1,1, 2,2,2,2, 2,2,2,2}, {0,0,1,2, 0,0,1,2, 0,0,1,2, 0,0,1,2},
    {0,1,1,2, 0,1,1,2, 0,1,1,2, 0,1,1,2}, {0,1,2,2, 0,1,2,2, 0,1,2,2, 0,1,2,2},
    {0,0,1,1, 0,1,1,2, 1,1,2,2, 1,2,2,2}, {0,0,1,1, 2,0,0,1, 2,2,0,0, 2,2,2,0},
    {0,0,0,1, 0,0,1,1, 0,1,1,2, 1,1,2,2}, {0,1,1,1, 0,0,1,1, 2,0,0,1, 2,2,0,0},
    {0,0,0,0, 1,1,2,2, 1,1,2,2, 1,1,2,2}, {0,0,2,2, 0,0,2,2, 0,0,2,2, 1,1,1,1},
    {0,1,1,1, 0,1,1,1, 0,2,2,2, 0,2,2,2}, {0,0,0,1, 0,0,0,1, 2,2,2,1, 2,2,2,1},
    {0,0,0,0, 0,0,1,1, 0,1,2,2, 0,1,2,2}, {0,0,0,0, 1,1,0,0, 2,2,1,0, 2,2,1,0},
    {0,1,2,2, 0,1,2,2, 0,0,1,1, 0,0,0,0}, {0,0,1,2, 0,0,1,2, 1,1,2,2, 2,2,2,2},
    {0,1,1,0, 1,2,2,1, 1,2,2,1, 0,1,1,0}, {0,0,0,0, 0,1,1,0, 1,2,2,1, 1,2,2,1},
    {0,0,2,2, 1,1,0,2, 1,1,0,2, 0,0,2,2}, {0,1,1,0, 0,1,1,0, 2,0,0,2, 2,2,2,2},
    {0,0,1,1, 0,1,2,2, 0,1,2,2, 0,0,1,1}, {0,0,0,0, 2,0,0,0, 2,2,1,1, 2,2,2,1},
    {0,0,0,0, 0,0,0,2, 1,1,2,2, 1,2,2,2}, {0,2,2,2, 0,0,2,2, 0,0,1,2, 0,0,1,1},
    {0,0,1,1, 0,0,1,2, 0,0,2,2, 0,2,2,2}, {0,1,2,0, 0,1,2,0, 0,1,2,0, 0,1,2,0},
    {0,0,0,0, 1,1,1,1, 2,2,2,2, 0,0,0,0}, {0,1,2,0, 1,2,0,1, 2,0,1,2, 0,1,2,0},
    {0,1,2,0, 2,0,1,2, 1,2,0,1, 0,1,2,0}, {0,0,1,1, 2,2,0,0, 1,1,2,2, 0,0,1,1},
    {0,0,1,1, 1,1,2,2, 2,2,0,0, 0,0,1,1}, {0,1,0,1, 0,1,0,1, 2,2,2,2, 2,2,2,2},
    {0,0,0,0, 0,0,0,0, 2,1,2,1, 2,1,2,1}, {0,0,2,2, 1,1,2,2, 0,0,2,2, 1,1,2,2},
    {0,0,2,2, 0,0,1,1, 0,0,2,2, 0,0,1,1}, {0,2,2,0, 1,2,2,1, 0,2,2,0, 1,2,2,1},
    {0,1,0,1, 2,2,2,2, 2,2,2,2, 0,1,0,1}, {0,0,0,0, 2,1,2,1, 2,1,2,1, 2,1,2,1},
    {0,1,0,1, 0,1,0,1, 0,1,0,1, 2,2,2,2}, {0,2,2,2, 0,1,1,1, 0,2,2,2, 0,1,1,1},
    {0,0,0,2, 1,1,1,2, 0,0,0,2, 1,1,1,2}, {0,0,0,0, 2,1,1,2, 2,1,1,2, 2,1,1,2},
    {0,2,2,2, 0,1,1,1, 0,1,1,1, 0,2,2,2}, {0,0,0,2, 1,1,1,2, 1,1,1,2, 0,0,0,2},
    {0,1,1,0, 0,1,1,0, 0,1,1,0, 2,2,2,2}, {0,0,0,0, 0,0,0,0, 2,1,1,2, 2,1,1,2},
    {0,1,1,0, 0,1,1,0, 2,2,2,2, 2,2,2,2}, {0,0,2,2, 0,0,1,1, 0,0,1,1, 0,0,2,2},
    {0,0,2,2, 1,1,2,2, 1,1,2,2, 0,0,2,2}, {0,0,0,0, 0,0,0,0, 0,0,0,0, 2,1,1,2},
    {0,0,0,2, 0,0,0,1, 0,0,0,2, 0,0,0,1}, {0,2,2,2, 1,2,2,2, 0,2,2,2, 1,2,2,2},
    {0,1,0,1, 2,2,2,2, 2,2,2,2, 2,2,2,2}, {0,1,1,1, 2,0,1,1, 2,2,0,1, 2,2,2,0},
};

// Anchor pixels of subsets 1 and 2 of each three-subset shape.
inline constexpr std::uint8_t kThreeSubsetAnchors1[64] = {
     3,  3, 15, 15,  8,  3, 15, 15,   8,  8,  6,  6,  6,  5,  3,  3,
     3,  3,  8, 15,  3,  3,  6, 10,   5,  8,  8,  6,  8,  5, 15, 15,
     8, 15,  3,  5,  6, 10,  8, 15,  15,  3, 15,  5, 15, 15, 15, 15,
     3, 15,  5,  5,  5,  8,  5, 10,   5, 10,  8, 13, 15, 12,  3,  3,
};
inline constexpr std::uint8_t kThreeSubsetAnchors2[64] = {
    15,  8,  8,  3, 15, 15,  3,  8,  15, 15, 15, 15, 15, 15, 15,  8,
    15,  8, 15,  3, 15,  8, 15,  8,   3, 15,  6, 10, 15, 15, 10,  8,
    15,  3, 15, 10, 10,  8,  9, 10,   6, 15,  8, 15,  3,  6,  6,  8,
    15,  3, 15, 15, 15, 15, 15, 15,  15, 15, 15, 15,  3, 15, 15,  8,
};
// clang-format on

// Every shape as a subset per pixel, with its anchors, for subsets 1 to 3.
struct PartitionShape {
    std::uint8_t subset[16];
    std::uint8_t anchor[3];  // anchor pixel of each subset (0 for subset 0)
};

constexpr std::array<std::array<PartitionShape, 64>, 3> MakePartitionShapes() {
    std::array<std::array<PartitionShape, 64>, 3> shapes{};
    for (int p = 0; p < 64; ++p) {
        for (int i = 0; i < 16; ++i) {
            shapes[0][p].subset[i] = 0;
            shapes[1][p].subset[i] = static_cast<std::uint8_t>((kTwoSubsetMasks[p] >> i) & 1);
            shapes[2][p].subset[i] = kThreeSubsetShapes[p][i];
        }
        shapes[1][p].anchor[1] = kTwoSubsetAnchors[p];
        shapes[2][p].anchor[1] = kThreeSubsetAnchors1[p];
        shapes[2][p].anchor[2] = kThreeSubsetAnchors2[p];
    }
    return shapes;
}

// kPartitionShapes[subsets - 1][partition].
inline constexpr std::array<std::array<PartitionShape, 64>, 3> kPartitionShapes = MakePartitionShapes();

// Each anchor lies in its own subset, and pixel 0 is always in subset 0.
constexpr bool AnchorsLieInTheirSubsets() {
    for (int n = 1; n < 3; ++n)
        for (int p = 0; p < 64; ++p) {
            const PartitionShape& s = kPartitionShapes[n][p];
            if (s.subset[0] != 0) return false;
            for (int k = 1; k <= n; ++k)
                if (s.subset[s.anchor[k]] != k) return false;
        }
    return true;
}
static_assert(AnchorsLieInTheirSubsets(), "a partition anchor lies outside its subset");

// Interpolation weights out of 64 for 2-, 3- and 4-bit indices.
inline constexpr std::uint8_t kWeights2[4] = {0, 21, 43, 64};
inline constexpr std::uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
inline constexpr std::uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// A 16-byte block as one little-endian 128-bit number: bit k of the block is
// bit k % 8 of its byte k / 8. Fields are read at the offsets their layout
// fixes.
__extension__ typedef unsigned __int128 BlockBits;

inline BlockBits LoadBlockBits(const std::uint8_t* block) {
    std::uint64_t lo = 0, hi = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&lo, block, 8);
        std::memcpy(&hi, block + 8, 8);
    } else {
        for (int i = 7; i >= 0; --i) {
            lo = lo << 8 | block[i];
            hi = hi << 8 | block[8 + i];
        }
    }
    return BlockBits{hi} << 64 | lo;
}

// Index fields packed one after another, the anchors' one bit short, spread
// to `Width` bits each: a zero top bit goes back in at each anchor. Anchors
// must come in rising order.
template <unsigned Width>
inline std::uint64_t SpreadIndices(std::uint64_t packed, const unsigned* anchors, unsigned count) {
    for (unsigned k = 0; k < count; ++k) {
        const unsigned at = Width * anchors[k] + Width - 1;
        packed = (packed & ((std::uint64_t{1} << at) - 1)) | (packed >> at) << (at + 1);
    }
    return packed;
}

}  // namespace qv::detail

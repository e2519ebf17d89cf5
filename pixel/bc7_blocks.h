// BC7 blocks as bytes: the decoder and encoder the block functions of
// pixel/bc_blocks.h wrap, for callers that hold 8-bit RGBA pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/bc_partitions.h"
#include "platform/cpu/kernel_choice.h"

namespace qv::detail {

// What each of the eight modes stores, in the order the fields follow the
// mode bits.
struct Bc7Mode {
    std::uint8_t subsets;
    std::uint8_t partitionBits;
    std::uint8_t rotationBits;
    std::uint8_t selectionBits;
    std::uint8_t colorBits;
    std::uint8_t alphaBits;       // 0: alpha reads 255
    std::uint8_t endpointPBits;   // 1: one p-bit (extra low bit) per end point
    std::uint8_t sharedPBits;     // 1: one p-bit per subset, shared by its two end points
    std::uint8_t indexBits;
    std::uint8_t secondIndexBits;  // 0, or the width of the alpha (or, selected, colour) indices
};

// clang-format off
inline constexpr Bc7Mode kBc7Modes[8] = {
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

// Each mode fills exactly the block's 128 bits.
constexpr bool Bc7ModesFillTheirBlocks() {
    for (unsigned m = 0; m < 8; ++m) {
        const Bc7Mode& d = kBc7Modes[m];
        const unsigned ends = 2u * d.subsets;
        const unsigned bits = m + 1 + d.partitionBits + d.rotationBits + d.selectionBits +
                              ends * (3u * d.colorBits + d.alphaBits) + ends * d.endpointPBits +
                              d.subsets * d.sharedPBits + 16u * d.indexBits - d.subsets +
                              (d.secondIndexBits != 0 ? 16u * d.secondIndexBits - 1 : 0);
        if (bits != 128) return false;
    }
    return true;
}
static_assert(Bc7ModesFillTheirBlocks(), "a BC7 mode does not fill 128 bits");

constexpr const std::uint8_t* Bc7WeightsFor(unsigned bits) {
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

// A value of `bits` bits widened to 8 by repeating its top bits below.
constexpr std::uint32_t WidenTo8(std::uint32_t v, unsigned bits) {
    v <<= 8 - bits;
    return v | v >> bits;
}

// Fills 16 pixels of R, G, B, A bytes (row by row) from one 16-byte block.
// A block with no mode (first byte 0) reads as transparent black.
void DecodeBc7Rgba8(std::uint8_t* rgba, const std::uint8_t* block);

// The same 16 pixels stored as four rows of four at `out`, `pitch` bytes
// apart: R, G, B, A bytes, or B, G, R, A with `bgra`.
void DecodeBc7Pixels(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block, bool bgra);

// The variants DecodeBc7Pixels chooses from (portable, SSE2), by level; null
// for a level without one.
using Bc7PixelDecoder = void (*)(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block, bool bgra);
Bc7PixelDecoder Bc7PixelDecoderVariant(platform::KernelSet set);

}  // namespace qv::detail

// BC6H blocks as half floats: the decoder the block functions of
// pixel/bc_blocks.h wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/pixel_codec.h"
#include "platform/cpu/kernel_choice.h"

namespace qv::detail {

// Fills 16 pixels of R, G, B half floats (row by row) from one 16-byte
// block, of the unsigned or the signed form. A block of a reserved mode
// reads as black.
void DecodeBc6hHalves(std::uint16_t* rgb, const std::uint8_t* block, bool isSigned);

// The same as 16 pixels of R, G, B, A half floats, alpha 1 (0x3C00): the
// layout of A16B16G16R16F.
void DecodeBc6hRgbaHalves(std::uint16_t* rgba, const std::uint8_t* block, bool isSigned);

// The same 16 pixels stored as four rows of four at `out`, `pitch` bytes
// apart.
void DecodeBc6hPixels(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block, bool isSigned);

// The variants DecodeBc6hPixels chooses from (portable, SSE2), by level;
// null for a level without one.
using Bc6hPixelDecoder = void (*)(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block, bool isSigned);
Bc6hPixelDecoder Bc6hPixelDecoderVariant(platform::KernelSet set);

// An end point of `bits` bits widened to the 16-bit (unsigned) or 15-bit
// magnitude (signed) range the interpolation works in: the decoder's
// widening, inline so that the encoder's inner loops measure with it.
inline std::int32_t WidenBc6hEndpoint(std::int32_t v, unsigned bits, bool isSigned) {
    if (!isSigned) {
        if (bits >= 15) return v;
        if (v == 0) return 0;
        if (v == (1 << bits) - 1) return 0xFFFF;
        return ((v << 16) + 0x8000) >> bits;
    }
    if (bits >= 16) return v;
    const bool negative = v < 0;
    std::int32_t m = negative ? -v : v;
    if (m == 0) {
    } else if (m >= (1 << (bits - 1)) - 1) {
        m = 0x7FFF;
    } else {
        m = ((m << 15) + 0x4000) >> (bits - 1);
    }
    return negative ? -m : m;
}

// ---- what the encoder (pixel/bc6h_encoder.h) needs of the format ----

// The fourteen modes are numbered 0 to 13 in the order of their codes:
// 00, 01, 00010, 00110, ... 11110 (two subsets), then 00011, 00111, 01011,
// 01111 (one subset).
inline constexpr int kBc6hModeCount = 14;

struct Bc6hModeShape {
    std::uint8_t subsets = 1;       // 1 or 2
    bool transformed = false;       // the other end points are differences from the first
    std::uint8_t endpointBits = 0;  // bits of the first end point (of all, untransformed)
    std::uint8_t deltaBits[3] = {}; // bits of each difference, per channel R, G, B
};

Bc6hModeShape Bc6hModeShapeOf(int mode);

// Writes one block of `mode`: `fields` holds each end point's stored bits
// (the first end point, then the differences or end points, masked to their
// widths), `partition` the shape (two subsets), `indices` each pixel's index
// (the anchors' top bit 0).
void PackBc6hBlock(std::uint8_t* block, int mode, const std::uint32_t (&fields)[4][3], unsigned partition,
                   const std::uint8_t* indices);

// The first encoder, kept as the reference the mode search is measured
// against: mode 00011 alone, end points at each channel's extremes.
void EncodeBc6hOneMode(std::uint8_t* block, const FloatPixel* pixels, bool isSigned);

}  // namespace qv::detail

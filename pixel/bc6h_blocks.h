// BC6H blocks as half floats: the decoder the block functions of
// pixel/bc_blocks.h wrap.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace qv::detail

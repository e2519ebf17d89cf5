// BC7 blocks as bytes: the decoder and encoder the block functions of
// pixel/bc_blocks.h wrap, for callers that hold 8-bit RGBA pixels.
#pragma once

#include <cstdint>

namespace qv::detail {

// Fills 16 pixels of R, G, B, A bytes (row by row) from one 16-byte block.
// A block with no mode (first byte 0) reads as transparent black.
void DecodeBc7Rgba8(std::uint8_t* rgba, const std::uint8_t* block);

}  // namespace qv::detail

// Block rows decoded straight into the rows of a destination format that
// holds exactly what the blocks decode to (BC7 into 8-bit RGBA formats,
// BC6H into half-float RGBA), without rows of FloatPixels. Each kernel writes
// the bytes the float rows would give; a transfer may use one when it asks
// for nothing else (no colour key, gamma, dither, filter or scaling).
#pragma once

#include <cstdint>

#include "quorvane/platform/d3d9_types.h"

namespace qv::detail {

// Decodes `count` blocks of one block row; block b fills the 4 x 4 pixels
// at column 4 b of the four rows starting at `out`, `pitch` bytes apart.
using BlockRowDecoder = void (*)(const std::uint8_t* blocks, std::uint32_t count, std::uint8_t* out,
                                 std::uint32_t pitch);

// The direct decoder of a pair of formats, or null when the pair has none.
BlockRowDecoder FindDirectBlockDecoder(D3DFORMAT source, D3DFORMAT destination);

}  // namespace qv::detail

// The colour half of a DXT block by a wider search than the quick fit: the
// Normal and Best block qualities. Errors are measured as plain squared RGB
// distances of the decoded colours.
#pragma once

#include <cstdint>

#include "pixel/pixel_codec.h"
#include "quorvane/pixel/block_quality.h"

namespace qv::detail {

// Writes the 8 colour bytes of a block for 16 pixels.
//
// With `transparent` (DXT1), pixels of alpha below 0.5 become transparent
// black (index 3 of the three-colour mode), and an opaque block may use the
// three-colour mode only with its third colour as a colour: never index 3.
// Without it (the colour half of DXT2-DXT5) only the four-colour mode is
// written, so every decoder reads the block alike.
//
// Normal: the principal axis of the colours, then two least-squares rounds on
// the end points with the palette positions of the pixels held, and one try
// of each end point's green a step up and down; a block of one colour gets
// the end points whose palette holds that colour most closely. Best: more
// rounds, the three-colour mode beside the four colours (for DXT1, on an
// opaque block only when it has at most four colours), every way of cutting
// the distinct colours, ordered along the axis, into palette positions, then
// a walk of the end points by one step (one end point or both in one channel,
// or one end point's brightness) while the error falls, then every pair of
// steps of the two end points by one in any set of their channels at once;
// a block of two colours also tries every pair of palette positions for
// them, with each channel's end points searched near the fit through them.
// Palettes are judged as the published integer formulas give them.
//
// The result depends only on the pixels, the flag and the quality.
void SearchColorBlock(std::uint8_t* block, const FloatPixel* pixels, bool transparent, BlockQuality quality);

}  // namespace qv::detail

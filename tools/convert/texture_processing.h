// The texture options' pixel work, done on full-precision levels
// (A32B32G32R32F: red, green, blue, alpha floats in memory) between the
// decode and the encode: premultiplied alpha, renormalised normal maps,
// alpha coverage kept across mip levels, one-bit alpha and the two-channel
// normal-map layout.
#pragma once

#include <cstdint>

#include "quorvane/image/decoded_image.h"

namespace qv::tools {

// Colour times alpha.
void PremultiplyAlpha(DecodedImage* level);

// Each texel's RGB read as a vector (2v - 1), made unit length and written
// back; a vector too short to have a direction becomes (0, 0, 1).
void RenormaliseNormals(DecodedImage* level);

// The fraction of texels whose alpha, times `scale` (clamped to 1) and
// rounded to 8 bits, is at least `reference` (0 to 1).
double AlphaCoverage(const DecodedImage& level, float reference, float scale = 1.0f);

// Scales alpha so that the fraction of texels with alpha at least
// `reference` comes as near `coverage` as the level's texels allow; the
// scale is found by bisection, as the fraction grows with the scale.
void KeepAlphaCoverage(DecodedImage* level, float reference, double coverage);

// Alpha below `threshold` (0 to 255) becomes 0, the rest 1: 0 makes every
// texel opaque.
void ThresholdAlpha(DecodedImage* level, std::uint32_t threshold);

// A normal map's X into alpha and Y into green, red and blue 0: the layout of
// two-channel normal maps in DXT5, whose alpha and green keep the most bits.
void MoveNormalXToAlpha(DecodedImage* level);

}  // namespace qv::tools

// BC4 to BC7 blocks: one 4 x 4 block of compressed pixels to 16 FloatPixels
// (row by row, pixel i at column i % 4 and row i / 4) and back, in the shape
// of the DXT block functions.
//
// BC4 (8 bytes) holds one channel, BC5 (16 bytes) two; their unsigned forms
// decode to 0..1, the signed ones to -1..1. BC6H (16 bytes) holds half-float
// RGB and decodes to floats (alpha 1). BC7 (16 bytes) holds RGBA in eight
// modes and decodes to 0..1 in steps of 1/255.
#pragma once

#include <cstdint>

#include "pixel/dxt_blocks.h"  // the block function types
#include "pixel/pixel_codec.h"

namespace qv::detail {

HRESULT DecodeBc4Block(FloatPixel* pixels, const std::uint8_t* block);
HRESULT DecodeBc4sBlock(FloatPixel* pixels, const std::uint8_t* block);
HRESULT DecodeBc5Block(FloatPixel* pixels, const std::uint8_t* block);
HRESULT DecodeBc5sBlock(FloatPixel* pixels, const std::uint8_t* block);
HRESULT DecodeBc6hBlock(FloatPixel* pixels, const std::uint8_t* block);
HRESULT DecodeBc6sBlock(FloatPixel* pixels, const std::uint8_t* block);
HRESULT DecodeBc7Block(FloatPixel* pixels, const std::uint8_t* block);

// Encoders take pixels in the decoder's range; values outside it are clamped.
// `dither` is accepted for the shape of the table and not used: these
// formats have steps fine enough that dithering inside a block only adds
// noise. `quality` chooses the BC7 search (pixel/bc7_encoder.h,
// Bc7SettingsFor), the BC6H search (pixel/bc6h_encoder.h, Bc6hSearchFor)
// and the BC4 and BC5 one: Fast tries the end points within
// three steps of the values' ends in both palettes; Normal tries every pair
// within two steps of the values' ends, least squares from four pairs on or
// inside them, then walks the best pair a step at a time (the six-level
// palette only when a value lies near the range's ends); Best does the same
// within three steps, from nine starts, with a wider walk: within 0.1 dB of
// an exhaustive search of every end point pair on photographs. Normal and Best judge a palette by its levels
// rounded to whole steps.
// The result depends only on the 16 pixels and the quality.
HRESULT EncodeBc4Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);
HRESULT EncodeBc4sBlock(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);
HRESULT EncodeBc5Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);
HRESULT EncodeBc5sBlock(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);
HRESULT EncodeBc7Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);
// BC6H: a search over its modes and shapes; unsigned blocks take negatives
// as 0.
HRESULT EncodeBc6hBlock(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);
HRESULT EncodeBc6sBlock(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);

}  // namespace qv::detail

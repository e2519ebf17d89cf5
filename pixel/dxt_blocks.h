// DXT1 to DXT5 blocks: one 4 x 4 block of compressed pixels to 16 FloatPixels
// (row by row, pixel i at column i % 4 and row i / 4) and back.
#pragma once

#include <cstdint>

#include "pixel/pixel_codec.h"
#include "platform/cpu/kernel_choice.h"
#include "quorvane/pixel/block_quality.h"

namespace qv::detail {

// Decoders fill 16 pixels from one block. DXT3 and DXT5 read their colour
// half like DXT1 blocks, three-colour mode included; DXT2 and DXT4 divide the
// colours by alpha afterwards.
HRESULT DecodeDxt1Block(FloatPixel* pixels, const std::uint8_t* block);
// The variants DecodeDxt1Block chooses from (portable, SSE2), by level; null
// for a level without one.
using Dxt1Decoder = void (*)(FloatPixel* pixels, const std::uint8_t* block);
Dxt1Decoder Dxt1DecoderVariant(platform::KernelSet set);
HRESULT DecodeDxt2Block(FloatPixel* pixels, const std::uint8_t* block);
HRESULT DecodeDxt3Block(FloatPixel* pixels, const std::uint8_t* block);
HRESULT DecodeDxt4Block(FloatPixel* pixels, const std::uint8_t* block);
HRESULT DecodeDxt5Block(FloatPixel* pixels, const std::uint8_t* block);

// Encoders fill one block from 16 pixels (not modified). `dither` diffuses
// the quantisation error of each pass inside the block. `quality` chooses how
// hard the colour end points are searched: Fast is the quick fit (what a
// load gives unless the calling thread asks for more); Normal and Best search
// wider (pixel/dxt_color_search.h) and ignore `dither`, which only the quick
// fit diffuses. The alpha halves are the same at every quality. The result
// depends only on the 16 pixels and the arguments.
HRESULT EncodeDxt1Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);
HRESULT EncodeDxt2Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);
HRESULT EncodeDxt3Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);
HRESULT EncodeDxt4Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);
HRESULT EncodeDxt5Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality);

using DecodeBlockFunction = HRESULT (*)(FloatPixel* pixels, const std::uint8_t* block);
using EncodeBlockFunction = HRESULT (*)(std::uint8_t* block, const FloatPixel* pixels, bool dither,
                                        BlockQuality quality);

}  // namespace qv::detail

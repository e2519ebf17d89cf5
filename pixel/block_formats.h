// The codecs of the formats whose pixels are not stored one by one, as data:
// DXT and BC4 to BC7 formats in 4 x 4 blocks and the packed formats where two neighbouring
// pixels share one 32-bit pair. Which formats these are and how many bytes a
// block or a pair takes is the format table's (platform/d3d9/formats.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pixel/bc_blocks.h"
#include "pixel/dxt_blocks.h"
#include "platform/d3d9/formats.h"
#include "quorvane/platform/d3d9_types.h"

namespace qv::detail {

struct BlockFormat {
    D3DFORMAT format;
    DecodeBlockFunction decode;
    EncodeBlockFunction encode;
    ChannelRange range;           // what the decoder yields
    float keySteps[4];            // r, g, b, a steps a colour key is compared in
};

// clang-format off
inline constexpr BlockFormat kBlockFormats[] = {
    // format     decoder          encoder          range                     key steps r, g, b, a
    {D3DFMT_DXT1, DecodeDxt1Block, EncodeDxt1Block, ChannelRange::Unsigned,  {31, 63, 31, 255}},
    {D3DFMT_DXT2, DecodeDxt2Block, EncodeDxt2Block, ChannelRange::Unsigned,  {31, 63, 31, 15}},
    {D3DFMT_DXT3, DecodeDxt3Block, EncodeDxt3Block, ChannelRange::Unsigned,  {31, 63, 31, 15}},
    {D3DFMT_DXT4, DecodeDxt4Block, EncodeDxt4Block, ChannelRange::Unsigned,  {31, 63, 31, 255}},
    {D3DFMT_DXT5, DecodeDxt5Block, EncodeDxt5Block, ChannelRange::Unsigned,  {31, 63, 31, 255}},
    {D3DFMT_ATI1, DecodeBc4Block,  EncodeBc4Block,  ChannelRange::Unsigned,  {255, 255, 255, 255}},
    {QVFMT_BC4S,  DecodeBc4sBlock, EncodeBc4sBlock, ChannelRange::SignedXyz, {127, 127, 127, 255}},
    {D3DFMT_ATI2, DecodeBc5Block,  EncodeBc5Block,  ChannelRange::Unsigned,  {255, 255, 255, 255}},
    {QVFMT_BC5S,  DecodeBc5sBlock, EncodeBc5sBlock, ChannelRange::SignedXyz, {127, 127, 127, 255}},
    {QVFMT_BC6H,  DecodeBc6hBlock, EncodeBc6hBlock, ChannelRange::Float,     {65535, 65535, 65535, 255}},
    {QVFMT_BC6S,  DecodeBc6sBlock, EncodeBc6sBlock, ChannelRange::Float,     {65535, 65535, 65535, 255}},
    {QVFMT_BC7,   DecodeBc7Block,  EncodeBc7Block,  ChannelRange::Unsigned,  {255, 255, 255, 255}},
};
// clang-format on

// A pair is two little-endian 16-bit words. Each word holds a byte of its own
// pixel (Y or G) at `ownShift` and a byte the two pixels share (U and V, or R
// and B) at `pairShift`.
struct PairFormat {
    D3DFORMAT format;
    std::uint8_t ownShift;
    std::uint8_t pairShift;
    bool yuv;                     // shared bytes are U, V (else R, B)
};

inline constexpr PairFormat kPairFormats[] = {
    // format              own pair  yuv    bytes in memory
    {D3DFMT_YUY2,          0,  8,    true},  // Y0 U  Y1 V
    {D3DFMT_UYVY,          8,  0,    true},  // U  Y0 V  Y1
    {D3DFMT_R8G8_B8G8,     0,  8,    false}, // G0 R  G1 B
    {D3DFMT_G8R8_G8B8,     8,  0,    false}, // R  G0 B  G1
};

// The block row of `format`, or null.
constexpr const BlockFormat* FindBlockFormat(D3DFORMAT format) {
    for (const BlockFormat& row : kBlockFormats)
        if (row.format == format) return &row;
    return nullptr;
}

// The pair row of `format`, or null.
constexpr const PairFormat* FindPairFormat(D3DFORMAT format) {
    for (const PairFormat& row : kPairFormats)
        if (row.format == format) return &row;
    return nullptr;
}

// Bytes of one block of a block format; 0 for every other format.
constexpr std::uint32_t DxtBlockBytes(D3DFORMAT format) {
    const std::size_t i = platform::FindFormatIndex(format);
    return i < platform::kFormatCount ? platform::kFormatLayouts[i].blockBytes : 0;
}

// Each codec row must stand for a format the table stores in that shape.
constexpr bool CodecRowsAgreeWithFormatTable() {
    for (const BlockFormat& row : kBlockFormats)
        if (!platform::IsBlockFormat(row.format)) return false;
    for (const PairFormat& row : kPairFormats)
        if (!platform::IsPairFormat(row.format)) return false;
    return true;
}
static_assert(CodecRowsAgreeWithFormatTable(), "a block or pair codec stands for a format of another shape");

// New codecs of these formats for the region, or null when memory runs out.
std::unique_ptr<PixelCodec> CreateDxtCodec(const PixelRegion& region, const BlockFormat& layout);
std::unique_ptr<PixelCodec> CreatePackedYuvCodec(const PixelRegion& region, const PairFormat& layout);

}  // namespace qv::detail

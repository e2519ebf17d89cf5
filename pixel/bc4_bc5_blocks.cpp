// BC4 (one channel) and BC5 (two channels, each a BC4 block) decoding and
// encoding. A channel block is two end points (bytes, signed in the signed
// forms) and sixteen 3-bit indices. When the first end point is greater, the
// indices pick one of eight evenly spaced values; otherwise one of six evenly
// spaced values, or the range's ends (index 6 the low end, 7 the high end).
#include <cmath>

#include "pixel/bc_blocks.h"

namespace qv::detail {
namespace {

// The 48 index bits of a channel block, pixel 0 lowest.
inline std::uint64_t IndexBits(const std::uint8_t* block) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 2; --i) bits = bits << 8 | block[i];
    return bits;
}

// The eight palette values of end points e0 and e1 in steps of the format,
// divided by `scale` (255 unsigned, 127 signed); `low` and `high` are the
// range's ends in steps. `eight`: the stored first end point is greater.
void Palette(bool eight, int e0, int e1, int low, int high, float scale, float* out) {
    out[0] = static_cast<float>(e0) / scale;
    out[1] = static_cast<float>(e1) / scale;
    if (eight) {
        for (int k = 1; k < 7; ++k) out[k + 1] = static_cast<float>((7 - k) * e0 + k * e1) / (7.0f * scale);
    } else {
        for (int k = 1; k < 5; ++k) out[k + 1] = static_cast<float>((5 - k) * e0 + k * e1) / (5.0f * scale);
        out[6] = static_cast<float>(low) / scale;
        out[7] = static_cast<float>(high) / scale;
    }
}

// The 16 values of one channel block.
template <bool Signed>
void DecodeChannel(const std::uint8_t* block, float* values) {
    float palette[8];
    if constexpr (Signed) {
        // -128 stands for -127: both read as -1.
        // The stored bytes choose the palette; -128 then reads as -127.
        const int e0 = static_cast<std::int8_t>(block[0]), e1 = static_cast<std::int8_t>(block[1]);
        Palette(e0 > e1, e0 < -127 ? -127 : e0, e1 < -127 ? -127 : e1, -127, 127, 127.0f, palette);
    } else {
        Palette(block[0] > block[1], block[0], block[1], 0, 255, 255.0f, palette);
    }
    const std::uint64_t bits = IndexBits(block);
    for (int i = 0; i < 16; ++i) values[i] = palette[(bits >> (3 * i)) & 7];
}

template <bool Signed, int Channels>
HRESULT Decode(FloatPixel* pixels, const std::uint8_t* block) {
    float r[16], g[16] = {};
    DecodeChannel<Signed>(block, r);
    if (Channels == 2) DecodeChannel<Signed>(block + 8, g);
    for (int i = 0; i < 16; ++i) pixels[i] = {r[i], g[i], 0.0f, 1.0f};
    return S_OK;
}

}  // namespace

HRESULT DecodeBc4Block(FloatPixel* pixels, const std::uint8_t* block) { return Decode<false, 1>(pixels, block); }
HRESULT DecodeBc4sBlock(FloatPixel* pixels, const std::uint8_t* block) { return Decode<true, 1>(pixels, block); }
HRESULT DecodeBc5Block(FloatPixel* pixels, const std::uint8_t* block) { return Decode<false, 2>(pixels, block); }
HRESULT DecodeBc5sBlock(FloatPixel* pixels, const std::uint8_t* block) { return Decode<true, 2>(pixels, block); }

HRESULT EncodeBc4Block(std::uint8_t*, const FloatPixel*, bool) { return E_FAIL; }
HRESULT EncodeBc4sBlock(std::uint8_t*, const FloatPixel*, bool) { return E_FAIL; }
HRESULT EncodeBc5Block(std::uint8_t*, const FloatPixel*, bool) { return E_FAIL; }
HRESULT EncodeBc5sBlock(std::uint8_t*, const FloatPixel*, bool) { return E_FAIL; }

}  // namespace qv::detail

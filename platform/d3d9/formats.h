// The one table of pixel-format facts, and the memory geometry derived from
// it: bytes of a pixel, a pair of pixels or a 4 x 4 block, row pitch, rows of
// memory and the size of a level.
//
// It lives here, in the lowest layer, because these are facts of the formats
// the Direct3D layer stores, and every layer above must read the same rows:
// the device sizes surfaces with it, the pixel layer serves its rows as
// PixelFormatInfo (LookUpPixelFormat), and the readers, writers and the
// surface transfer take pitches and block sizes from it. It depends on nothing
// but the format codes and is constexpr, so compile-time checks elsewhere can
// read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quorvane/platform/d3d9_types.h"

namespace qv::platform {

// Families of formats; the values are those of the public PixelKind.
enum class FormatKind : std::uint32_t {
    Rgb = 0,
    Palette = 1,
    Luminance = 2,
    Signed = 3,
    Depth = 4,
};

// How pixels lie in memory.
enum class FormatShape : std::uint8_t {
    Pixel,  // one by one, bitsPerPixel / 8 bytes each
    Pair,   // two neighbouring pixels share one 4-byte word
    Block,  // 4 x 4 pixels in blockBytes
};

// A/R/G/B: alpha, red, green, blue widths. Luminance rows repeat L in R, G, B;
// signed rows hold Q, W, V, U; depth rows hold stencil in G and depth in B;
// palette rows give the widths of a palette entry. Extra: the unsigned channel
// beside signed ones, 8 on CxV8U8, or 1 on lockable depth. Bits per pixel is
// 16 on every pair and block format (their memory is sized by shape). Plain:
// the pixel is one integer word made only of the listed integer fields.
struct FormatLayout {
    D3DFORMAT format;
    FormatKind kind;
    std::uint8_t bitsPerPixel;
    std::uint8_t extraBits;
    std::uint8_t alphaBits;
    std::uint8_t redBits;
    std::uint8_t greenBits;
    std::uint8_t blueBits;
    std::uint8_t plainWord;   // 0 or 1
    FormatShape shape;
    std::uint8_t blockBytes;  // bytes of one 4 x 4 block; 0 unless shape is Block
};

// Codes of the two 16-bit-per-channel formats the PNG reader produces
// (16-bit luminance and alpha, 16-bit RGB); Direct3D has no code for them.
inline constexpr D3DFORMAT kFormatA16L16 = static_cast<D3DFORMAT>(MakeFourCC('A', 'L', '1', '6'));
inline constexpr D3DFORMAT kFormatR16G16B16 = static_cast<D3DFORMAT>(MakeFourCC(' ', 'R', '1', '6'));

namespace format_rows {
inline constexpr FormatKind kRgb = FormatKind::Rgb;
inline constexpr FormatKind kPal = FormatKind::Palette;
inline constexpr FormatKind kLum = FormatKind::Luminance;
inline constexpr FormatKind kSig = FormatKind::Signed;
inline constexpr FormatKind kDep = FormatKind::Depth;
inline constexpr FormatShape kPx = FormatShape::Pixel;
inline constexpr FormatShape kPr = FormatShape::Pair;
inline constexpr FormatShape kBk = FormatShape::Block;

// In search order; no code stands twice.
// clang-format off
inline constexpr FormatLayout kTable[] = {
    // format               kind  bpp extra  A   R   G   B plain shape block
    {D3DFMT_R8G8B8,         kRgb,  24, 0,    0,  8,  8,  8, 0,    kPx,  0},
    {D3DFMT_A8R8G8B8,       kRgb,  32, 0,    8,  8,  8,  8, 1,    kPx,  0},
    {D3DFMT_X8R8G8B8,       kRgb,  32, 0,    0,  8,  8,  8, 1,    kPx,  0},
    {D3DFMT_R5G6B5,         kRgb,  16, 0,    0,  5,  6,  5, 1,    kPx,  0},
    {D3DFMT_X1R5G5B5,       kRgb,  16, 0,    0,  5,  5,  5, 1,    kPx,  0},
    {D3DFMT_A8P8,           kPal,  16, 0,    8,  8,  8,  8, 1,    kPx,  0},
    {D3DFMT_P8,             kPal,   8, 0,    8,  8,  8,  8, 1,    kPx,  0},
    {D3DFMT_A1R5G5B5,       kRgb,  16, 0,    1,  5,  5,  5, 1,    kPx,  0},
    {D3DFMT_A4R4G4B4,       kRgb,  16, 0,    4,  4,  4,  4, 1,    kPx,  0},
    {D3DFMT_R3G3B2,         kRgb,   8, 0,    0,  3,  3,  2, 1,    kPx,  0},
    {D3DFMT_A8,             kRgb,   8, 0,    8,  0,  0,  0, 1,    kPx,  0},
    {D3DFMT_A8R3G3B2,       kRgb,  16, 0,    8,  3,  3,  2, 1,    kPx,  0},
    {D3DFMT_X4R4G4B4,       kRgb,  16, 0,    0,  4,  4,  4, 1,    kPx,  0},
    {D3DFMT_A2B10G10R10,    kRgb,  32, 0,    2, 10, 10, 10, 1,    kPx,  0},
    {D3DFMT_A8B8G8R8,       kRgb,  32, 0,    8,  8,  8,  8, 1,    kPx,  0},
    {D3DFMT_X8B8G8R8,       kRgb,  32, 0,    0,  8,  8,  8, 1,    kPx,  0},
    {D3DFMT_G16R16,         kRgb,  32, 0,    0, 16, 16,  0, 1,    kPx,  0},
    {D3DFMT_A2R10G10B10,    kRgb,  32, 0,    2, 10, 10, 10, 1,    kPx,  0},
    {D3DFMT_A16B16G16R16,   kRgb,  64, 0,   16, 16, 16, 16, 1,    kPx,  0},
    {D3DFMT_L8,             kLum,   8, 0,    0,  8,  8,  8, 1,    kPx,  0},
    {D3DFMT_A8L8,           kLum,  16, 0,    8,  8,  8,  8, 1,    kPx,  0},
    {D3DFMT_A4L4,           kLum,   8, 0,    4,  4,  4,  4, 1,    kPx,  0},
    {D3DFMT_L16,            kLum,  16, 0,    0, 16, 16, 16, 1,    kPx,  0},
    {D3DFMT_V8U8,           kSig,  16, 0,    0,  0,  8,  8, 1,    kPx,  0},
    {D3DFMT_L6V5U5,         kSig,  16, 6,    0,  0,  5,  5, 1,    kPx,  0},
    {D3DFMT_X8L8V8U8,       kSig,  32, 8,    0,  0,  8,  8, 1,    kPx,  0},
    {D3DFMT_Q8W8V8U8,       kSig,  32, 0,    8,  8,  8,  8, 1,    kPx,  0},
    {D3DFMT_V16U16,         kSig,  32, 0,    0,  0, 16, 16, 1,    kPx,  0},
    {D3DFMT_A2W10V10U10,    kSig,  32, 2,    0, 10, 10, 10, 1,    kPx,  0},
    {D3DFMT_Q16W16V16U16,   kSig,  64, 0,   16, 16, 16, 16, 1,    kPx,  0},
    {D3DFMT_CxV8U8,         kSig,  16, 8,    0,  0,  8,  8, 0,    kPx,  0},
    {D3DFMT_UYVY,           kRgb,  16, 0,    0,  8,  8,  8, 0,    kPr,  0},
    {D3DFMT_R8G8_B8G8,      kRgb,  16, 0,    0,  8,  8,  8, 0,    kPr,  0},
    {D3DFMT_YUY2,           kRgb,  16, 0,    0,  8,  8,  8, 0,    kPr,  0},
    {D3DFMT_G8R8_G8B8,      kRgb,  16, 0,    0,  8,  8,  8, 0,    kPr,  0},
    {D3DFMT_DXT1,           kRgb,  16, 0,    1,  5,  6,  5, 0,    kBk,  8},
    {D3DFMT_DXT2,           kRgb,  16, 0,    4,  5,  6,  5, 0,    kBk, 16},
    {D3DFMT_DXT3,           kRgb,  16, 0,    4,  5,  6,  5, 0,    kBk, 16},
    {D3DFMT_DXT4,           kRgb,  16, 0,    8,  5,  6,  5, 0,    kBk, 16},
    {D3DFMT_DXT5,           kRgb,  16, 0,    8,  5,  6,  5, 0,    kBk, 16},
    {D3DFMT_ATI1,           kRgb,  16, 0,    0,  8,  0,  0, 0,    kBk,  8},
    {QVFMT_BC4S,            kRgb,  16, 0,    0,  8,  0,  0, 0,    kBk,  8},
    {D3DFMT_ATI2,           kRgb,  16, 0,    0,  8,  8,  0, 0,    kBk, 16},
    {QVFMT_BC5S,            kRgb,  16, 0,    0,  8,  8,  0, 0,    kBk, 16},
    {QVFMT_BC6H,            kRgb,  16, 0,    0, 16, 16, 16, 0,    kBk, 16},
    {QVFMT_BC6S,            kRgb,  16, 0,    0, 16, 16, 16, 0,    kBk, 16},
    {QVFMT_BC7,             kRgb,  16, 0,    8,  8,  8,  8, 0,    kBk, 16},
    {D3DFMT_D16_LOCKABLE,   kDep,  16, 1,    0,  0,  0, 16, 1,    kPx,  0},
    {D3DFMT_D32F_LOCKABLE,  kDep,  32, 1,    0,  0,  0, 32, 0,    kPx,  0},
    {D3DFMT_D32,            kDep,  32, 0,    0,  0,  0, 32, 1,    kPx,  0},
    {D3DFMT_D15S1,          kDep,  16, 0,    0,  0,  1, 15, 1,    kPx,  0},
    {D3DFMT_D24S8,          kDep,  32, 0,    0,  0,  8, 24, 1,    kPx,  0},
    {D3DFMT_D16,            kDep,  16, 0,    0,  0,  0, 16, 1,    kPx,  0},
    {D3DFMT_D24X8,          kDep,  32, 0,    0,  0,  0, 24, 1,    kPx,  0},
    {D3DFMT_D24X4S4,        kDep,  32, 0,    0,  0,  4, 24, 1,    kPx,  0},
    {D3DFMT_D24FS8,         kDep,  32, 0,    0,  0,  8, 24, 0,    kPx,  0},
    {D3DFMT_R16F,           kRgb,  16, 0,    0, 16,  0,  0, 0,    kPx,  0},
    {D3DFMT_G16R16F,        kRgb,  32, 0,    0, 16, 16,  0, 0,    kPx,  0},
    {D3DFMT_A16B16G16R16F,  kRgb,  64, 0,   16, 16, 16, 16, 0,    kPx,  0},
    {D3DFMT_R32F,           kRgb,  32, 0,    0, 32,  0,  0, 0,    kPx,  0},
    {D3DFMT_G32R32F,        kRgb,  64, 0,    0, 32, 32,  0, 0,    kPx,  0},
    {D3DFMT_A32B32G32R32F,  kRgb, 128, 0,   32, 32, 32, 32, 0,    kPx,  0},
    {kFormatA16L16,         kLum,  32, 0,   16, 16, 16, 16, 0,    kPx,  0},
    {kFormatR16G16B16,      kRgb,  48, 0,    0, 16, 16, 16, 0,    kPx,  0},
};
// clang-format on

}  // namespace format_rows

inline constexpr const auto& kFormatLayouts = format_rows::kTable;

inline constexpr std::size_t kFormatCount = sizeof(kFormatLayouts) / sizeof(kFormatLayouts[0]);

// Index of the row of `format`, or kFormatCount for a format the library does
// not know. Compile-time checks use the index: some compilers do not take a
// pointer's comparison with null as constant when sanitizers instrument it.
constexpr std::size_t FindFormatIndex(D3DFORMAT format) {
    for (std::size_t i = 0; i < kFormatCount; ++i)
        if (kFormatLayouts[i].format == format) return i;
    return kFormatCount;
}

// The row of `format`, or null for a format the library does not know.
constexpr const FormatLayout* FindFormatLayout(D3DFORMAT format) {
    const std::size_t i = FindFormatIndex(format);
    return i < kFormatCount ? &kFormatLayouts[i] : nullptr;
}

// Pixels across and rows down that one memory unit (a pixel, a pair or a
// block) covers, and the bytes it takes.
constexpr std::uint32_t UnitWidth(const FormatLayout& layout) {
    return layout.shape == FormatShape::Block ? 4 : layout.shape == FormatShape::Pair ? 2 : 1;
}
constexpr std::uint32_t UnitHeight(const FormatLayout& layout) {
    return layout.shape == FormatShape::Block ? 4 : 1;
}
constexpr std::uint32_t UnitBytes(const FormatLayout& layout) {
    switch (layout.shape) {
        case FormatShape::Pixel: return layout.bitsPerPixel / 8u;
        case FormatShape::Pair: return 4;
        case FormatShape::Block: return layout.blockBytes;
    }
    return 0;
}

constexpr bool IsBlockFormat(D3DFORMAT format) {
    const std::size_t i = FindFormatIndex(format);
    return i < kFormatCount && kFormatLayouts[i].shape == FormatShape::Block;
}
constexpr bool IsPairFormat(D3DFORMAT format) {
    const std::size_t i = FindFormatIndex(format);
    return i < kFormatCount && kFormatLayouts[i].shape == FormatShape::Pair;
}

// Bytes of one row (of blocks, for block formats) of `width` pixels, with no
// padding. Cannot overflow: at most 2^32 units of 16 bytes.
constexpr std::uint64_t RowPitch(const FormatLayout& layout, std::uint32_t width) {
    const std::uint64_t units = (std::uint64_t{width} + UnitWidth(layout) - 1) / UnitWidth(layout);
    return units * UnitBytes(layout);
}

// Rows of memory that `height` pixel rows take (rows of blocks for block
// formats).
constexpr std::uint32_t MemoryRows(const FormatLayout& layout, std::uint32_t height) {
    return static_cast<std::uint32_t>((std::uint64_t{height} + UnitHeight(layout) - 1) / UnitHeight(layout));
}

// Bytes of a tightly packed `width` x `height` level; false when the size
// does not fit in 64 bits.
constexpr bool LevelBytes(const FormatLayout& layout, std::uint32_t width, std::uint32_t height,
                          std::uint64_t* bytes) {
    const std::uint64_t pitch = RowPitch(layout, width);
    const std::uint64_t rows = MemoryRows(layout, height);
    if (rows != 0 && pitch > UINT64_MAX / rows) return false;
    *bytes = pitch * rows;
    return true;
}

}  // namespace qv::platform

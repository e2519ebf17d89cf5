// The DDS pixel-format record written for each pixel format a legacy DDS
// header can hold (formats only the extended header holds are in
// image/dds_dxgi_table.h). How the format's pixels lie in memory, which sizes every level's rows,
// is the format table's (platform/d3d9/formats.h).
//
// Masks describe where each channel really lies in the pixel (they are
// checked below against the row codecs' layouts), so any tool that reads a
// DDS file by its masks sees the colours we wrote. One exception:
// A2W10V10U10 carries the masks that files of that format have always
// carried (first mask on the high ten bits), the only ones DDS readers
// match it by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/codec_layouts.h"
#include "platform/d3d9/formats.h"
#include "quorvane/platform/d3d9_types.h"

namespace qv::dds {

// Pixel format flags (DDPF_*).
inline constexpr std::uint32_t kAlphaPixels = 0x1;
inline constexpr std::uint32_t kAlpha = 0x2;
inline constexpr std::uint32_t kFourCC = 0x4;
inline constexpr std::uint32_t kPaletteIndexed8 = 0x20;
inline constexpr std::uint32_t kRgb = 0x40;
inline constexpr std::uint32_t kZBuffer = 0x400;
inline constexpr std::uint32_t kLuminance = 0x20000;
inline constexpr std::uint32_t kBumpLuminance = 0x40000;
inline constexpr std::uint32_t kBumpDuDv = 0x80000;

struct PixelFormatRecord {
    D3DFORMAT format;
    std::uint32_t flags;
    std::uint32_t fourCC;
    std::uint32_t bitCount;
    std::uint32_t red, green, blue, alpha;  // (luminance, U), (V, z), (L, W), alpha
};

constexpr std::uint32_t Code(char a, char b, char c, char d) { return MakeFourCC(a, b, c, d); }

// clang-format off
inline constexpr PixelFormatRecord kPixelFormatRecords[] = {
    // format                  flags                            fourCC                 bits  red          green        blue         alpha
    {D3DFMT_R8G8B8,            kRgb,                            0,                     24,   0xFF0000,    0xFF00,      0xFF,        0},
    {D3DFMT_A8R8G8B8,          kAlphaPixels | kRgb,             0,                     32,   0xFF0000,    0xFF00,      0xFF,        0xFF000000},
    {D3DFMT_X8R8G8B8,          kRgb,                            0,                     32,   0xFF0000,    0xFF00,      0xFF,        0},
    {D3DFMT_R5G6B5,            kRgb,                            0,                     16,   0xF800,      0x7E0,       0x1F,        0},
    {D3DFMT_X1R5G5B5,          kRgb,                            0,                     16,   0x7C00,      0x3E0,       0x1F,        0},
    {D3DFMT_A1R5G5B5,          kAlphaPixels | kRgb,             0,                     16,   0x7C00,      0x3E0,       0x1F,        0x8000},
    {D3DFMT_A4R4G4B4,          kAlphaPixels | kRgb,             0,                     16,   0xF00,       0xF0,        0xF,         0xF000},
    {D3DFMT_R3G3B2,            kRgb,                            0,                     8,    0xE0,        0x1C,        0x3,         0},
    {D3DFMT_A8,                kAlpha,                          0,                     8,    0,           0,           0,           0xFF},
    {D3DFMT_A8R3G3B2,          kAlphaPixels | kRgb,             0,                     16,   0xE0,        0x1C,        0x3,         0xFF00},
    {D3DFMT_X4R4G4B4,          kRgb,                            0,                     16,   0xF00,       0xF0,        0xF,         0},
    {D3DFMT_A2B10G10R10,       kAlphaPixels | kRgb,             0,                     32,   0x3FF,       0xFFC00,     0x3FF00000,  0xC0000000},
    {D3DFMT_A8B8G8R8,          kAlphaPixels | kRgb,             0,                     32,   0xFF,        0xFF00,      0xFF0000,    0xFF000000},
    {D3DFMT_X8B8G8R8,          kRgb,                            0,                     32,   0xFF,        0xFF00,      0xFF0000,    0},
    {D3DFMT_G16R16,            kRgb,                            0,                     32,   0xFFFF,      0xFFFF0000,  0,           0},
    {D3DFMT_A2R10G10B10,       kAlphaPixels | kRgb,             0,                     32,   0x3FF00000,  0xFFC00,     0x3FF,       0xC0000000},
    {D3DFMT_A8P8,              kAlphaPixels | kPaletteIndexed8, 0,                     16,   0,           0,           0,           0xFF00},
    {D3DFMT_P8,                kPaletteIndexed8,                0,                     8,    0,           0,           0,           0},
    {D3DFMT_L8,                kLuminance,                      0,                     8,    0xFF,        0,           0,           0},
    {D3DFMT_A8L8,              kAlphaPixels | kLuminance,       0,                     16,   0xFF,        0,           0,           0xFF00},
    {D3DFMT_A4L4,              kAlphaPixels | kLuminance,       0,                     8,    0xF,         0,           0,           0xF0},
    {D3DFMT_L16,               kLuminance,                      0,                     16,   0xFFFF,      0,           0,           0},
    {D3DFMT_V8U8,              kBumpDuDv,                       0,                     16,   0xFF,        0xFF00,      0,           0},
    {D3DFMT_L6V5U5,            kBumpLuminance,                  0,                     16,   0x1F,        0x3E0,       0xFC00,      0},
    {D3DFMT_X8L8V8U8,          kBumpLuminance,                  0,                     32,   0xFF,        0xFF00,      0xFF0000,    0},
    {D3DFMT_Q8W8V8U8,          kBumpDuDv,                       0,                     32,   0xFF,        0xFF00,      0xFF0000,    0xFF000000},
    {D3DFMT_V16U16,            kBumpDuDv,                       0,                     32,   0xFFFF,      0xFFFF0000,  0,           0},
    {D3DFMT_A2W10V10U10,       kAlphaPixels | kBumpDuDv,        0,                     32,   0x3FF00000,  0xFFC00,     0x3FF,       0xC0000000},
    {D3DFMT_UYVY,              kFourCC,                         Code('U','Y','V','Y'), 0,    0,           0,           0,           0},
    {D3DFMT_R8G8_B8G8,         kFourCC,                         Code('R','G','B','G'), 0,    0,           0,           0,           0},
    {D3DFMT_YUY2,              kFourCC,                         Code('Y','U','Y','2'), 0,    0,           0,           0,           0},
    {D3DFMT_G8R8_G8B8,         kFourCC,                         Code('G','R','G','B'), 0,    0,           0,           0,           0},
    {D3DFMT_DXT1,              kFourCC,                         Code('D','X','T','1'), 0,    0,           0,           0,           0},
    {D3DFMT_DXT2,              kFourCC,                         Code('D','X','T','2'), 0,    0,           0,           0,           0},
    {D3DFMT_DXT3,              kFourCC,                         Code('D','X','T','3'), 0,    0,           0,           0,           0},
    {D3DFMT_DXT4,              kFourCC,                         Code('D','X','T','4'), 0,    0,           0,           0,           0},
    {D3DFMT_DXT5,              kFourCC,                         Code('D','X','T','5'), 0,    0,           0,           0,           0},
    {D3DFMT_ATI1,              kFourCC,                         Code('A','T','I','1'), 0,    0,           0,           0,           0},
    {D3DFMT_ATI2,              kFourCC,                         Code('A','T','I','2'), 0,    0,           0,           0,           0},
    {D3DFMT_D16_LOCKABLE,      kZBuffer,                        0,                     16,   0,           0xFFFF,      0,           0},
    {D3DFMT_D32F_LOCKABLE,     kFourCC,                         D3DFMT_D32F_LOCKABLE,  0,    0,           0,           0,           0},
    {D3DFMT_A16B16G16R16,      kFourCC,                         D3DFMT_A16B16G16R16,   0,    0,           0,           0,           0},
    {D3DFMT_Q16W16V16U16,      kFourCC,                         D3DFMT_Q16W16V16U16,   0,    0,           0,           0,           0},
    {D3DFMT_R16F,              kFourCC,                         D3DFMT_R16F,           0,    0,           0,           0,           0},
    {D3DFMT_G16R16F,           kFourCC,                         D3DFMT_G16R16F,        0,    0,           0,           0,           0},
    {D3DFMT_A16B16G16R16F,     kFourCC,                         D3DFMT_A16B16G16R16F,  0,    0,           0,           0,           0},
    {D3DFMT_R32F,              kFourCC,                         D3DFMT_R32F,           0,    0,           0,           0,           0},
    {D3DFMT_G32R32F,           kFourCC,                         D3DFMT_G32R32F,        0,    0,           0,           0,           0},
    {D3DFMT_A32B32G32R32F,     kFourCC,                         D3DFMT_A32B32G32R32F,  0,    0,           0,           0,           0},
    {D3DFMT_CxV8U8,            kFourCC,                         D3DFMT_CxV8U8,         0,    0,           0,           0,           0},
};
// clang-format on

inline constexpr std::size_t kPixelFormatRecordCount = sizeof(kPixelFormatRecords) / sizeof(kPixelFormatRecords[0]);
static_assert(kPixelFormatRecordCount == 50, "one record per pixel format a legacy DDS header holds");

// Further FourCCs that tools write for the one- and two-channel block
// formats; read, never written (ATI1 and ATI2 are what most readers expect
// of the unsigned ones, and the signed ones go in the extended header).
struct FourCCAlias {
    std::uint32_t fourCC;
    D3DFORMAT format;
};
inline constexpr FourCCAlias kFourCCAliases[] = {
    {Code('B','C','4','U'), D3DFMT_ATI1},
    {Code('B','C','4','S'), QVFMT_BC4S},
    {Code('B','C','5','U'), D3DFMT_ATI2},
    {Code('B','C','5','S'), QVFMT_BC5S},
};
inline constexpr std::size_t kFourCCAliasCount = sizeof(kFourCCAliases) / sizeof(kFourCCAliases[0]);

// The FourCC that says a second, extended header follows the first.
inline constexpr std::uint32_t kExtendedHeaderFourCC = Code('D','X','1','0');

// The record of `format`, or null when DDS cannot hold it.
constexpr const PixelFormatRecord* FindPixelFormatRecord(D3DFORMAT format) {
    for (const PixelFormatRecord& record : kPixelFormatRecords)
        if (record.format == format) return &record;
    return nullptr;
}

// Mask of the field `channel` in the codec layout of `format`; 0 when the
// layout has no such field.
consteval std::uint32_t CodecMask(D3DFORMAT format, char channel) {
    const std::size_t index = detail::FindCodecLayout(format);
    if (index == detail::kCodecLayoutCount) return 0;
    const detail::CodecLayout& layout = detail::kCodecLayouts[index];
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const detail::CodecField& field = layout.fields[i];
        if (field.channel == channel) {
            const std::uint64_t ones = (std::uint64_t{1} << field.bits) - 1;
            return static_cast<std::uint32_t>(ones << field.shift);
        }
    }
    return 0;
}

// Every masked record (RGB, alpha, luminance, bump) must name the bits its
// codec reads for each channel, every record must stand for a format of the
// format table, and masked records must size pixels as that table does.
consteval bool MasksAgreeWithCodecs() {
    for (const PixelFormatRecord& r : kPixelFormatRecords) {
        const D3DFORMAT f = r.format;
        if ((r.flags & kRgb) != 0 &&
            (r.red != CodecMask(f, 'R') || r.green != CodecMask(f, 'G') || r.blue != CodecMask(f, 'B')))
            return false;
        if ((r.flags & kLuminance) != 0 && r.red != CodecMask(f, 'L')) return false;
        if ((r.flags & (kBumpDuDv | kBumpLuminance)) != 0 && f != D3DFMT_A2W10V10U10 &&
            (r.red != CodecMask(f, 'U') || r.green != CodecMask(f, 'V')))
            return false;
        if ((r.flags & kBumpLuminance) != 0 && r.blue != CodecMask(f, 'L')) return false;
        if ((r.flags & (kAlphaPixels | kAlpha)) != 0 && (r.flags & kBumpDuDv) == 0 && r.alpha != CodecMask(f, 'A'))
            return false;
        const std::size_t row = platform::FindFormatIndex(f);
        if (row == platform::kFormatCount) return false;
        if ((r.flags & kFourCC) == 0 && r.bitCount != platform::kFormatLayouts[row].bitsPerPixel) return false;
    }
    return true;
}
static_assert(MasksAgreeWithCodecs(), "a DDS record's masks or size disagree with its pixel codec");

}  // namespace qv::dds

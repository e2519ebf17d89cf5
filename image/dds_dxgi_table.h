// The DXGI format numbers of DDS files with the extended header ("DX10"),
// paired with the pixel formats of the format table that hold the same bytes.
//
// Read and write use the same rows. A row marked `written` is the one the
// writer puts in a file for its (format, sRGB) pair; rows that are not are
// read only: the typeless variants, which carry the same bytes as their
// UNORM forms. Several rows read into one format (BC1_UNORM and
// BC1_UNORM_SRGB into DXT1); the sRGB flag of the decoded record tells them
// apart, and premultiplied alpha (the alpha mode) tells BC2 and BC3 from
// DXT2 and DXT4.
//
// Direct3D 10 has no luminance formats: files carry them as one- and
// two-channel red formats (L8 as R8, L16 as R16, A8L8 as R8G8), and so do we;
// reading those back gives the luminance formats again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/formats.h"
#include "quorvane/platform/d3d9_types.h"

namespace qv::dds {

// What the extended header's alpha mode (misc flags 2, low three bits) says.
inline constexpr std::uint32_t kAlphaModeUnknown = 0;
inline constexpr std::uint32_t kAlphaModePremultiplied = 2;

struct DxgiRecord {
    std::uint32_t dxgi;
    D3DFORMAT format;
    bool srgb;
    bool premultiplied;  // alpha mode 2
    bool written;
};

// clang-format off
inline constexpr DxgiRecord kDxgiRecords[] = {
    // dxgi  format                  srgb   premul written   DXGI name
    {  2,   D3DFMT_A32B32G32R32F,   false, false, true},   // R32G32B32A32_FLOAT
    { 10,   D3DFMT_A16B16G16R16F,   false, false, true},   // R16G16B16A16_FLOAT
    { 11,   D3DFMT_A16B16G16R16,    false, false, true},   // R16G16B16A16_UNORM
    { 13,   D3DFMT_Q16W16V16U16,    false, false, true},   // R16G16B16A16_SNORM
    { 16,   D3DFMT_G32R32F,         false, false, true},   // R32G32_FLOAT
    { 24,   D3DFMT_A2B10G10R10,     false, false, true},   // R10G10B10A2_UNORM
    { 27,   D3DFMT_A8B8G8R8,        false, false, false},  // R8G8B8A8_TYPELESS
    { 28,   D3DFMT_A8B8G8R8,        false, false, true},   // R8G8B8A8_UNORM
    { 29,   D3DFMT_A8B8G8R8,        true,  false, true},   // R8G8B8A8_UNORM_SRGB
    { 31,   D3DFMT_Q8W8V8U8,        false, false, true},   // R8G8B8A8_SNORM
    { 34,   D3DFMT_G16R16F,         false, false, true},   // R16G16_FLOAT
    { 35,   D3DFMT_G16R16,          false, false, true},   // R16G16_UNORM
    { 37,   D3DFMT_V16U16,          false, false, true},   // R16G16_SNORM
    { 40,   D3DFMT_D32F_LOCKABLE,   false, false, true},   // D32_FLOAT
    { 41,   D3DFMT_R32F,            false, false, true},   // R32_FLOAT
    { 49,   D3DFMT_A8L8,            false, false, true},   // R8G8_UNORM
    { 51,   D3DFMT_V8U8,            false, false, true},   // R8G8_SNORM
    { 54,   D3DFMT_R16F,            false, false, true},   // R16_FLOAT
    { 55,   D3DFMT_D16_LOCKABLE,    false, false, true},   // D16_UNORM
    { 56,   D3DFMT_L16,             false, false, true},   // R16_UNORM
    { 61,   D3DFMT_L8,              false, false, true},   // R8_UNORM
    { 65,   D3DFMT_A8,              false, false, true},   // A8_UNORM
    { 68,   D3DFMT_R8G8_B8G8,       false, false, true},   // R8G8_B8G8_UNORM
    { 69,   D3DFMT_G8R8_G8B8,       false, false, true},   // G8R8_G8B8_UNORM
    { 70,   D3DFMT_DXT1,            false, false, false},  // BC1_TYPELESS
    { 71,   D3DFMT_DXT1,            false, false, true},   // BC1_UNORM
    { 72,   D3DFMT_DXT1,            true,  false, true},   // BC1_UNORM_SRGB
    { 73,   D3DFMT_DXT3,            false, false, false},  // BC2_TYPELESS
    { 74,   D3DFMT_DXT3,            false, false, true},   // BC2_UNORM
    { 74,   D3DFMT_DXT2,            false, true,  true},   // BC2_UNORM, premultiplied
    { 75,   D3DFMT_DXT3,            true,  false, true},   // BC2_UNORM_SRGB
    { 75,   D3DFMT_DXT2,            true,  true,  true},   // BC2_UNORM_SRGB, premultiplied
    { 76,   D3DFMT_DXT5,            false, false, false},  // BC3_TYPELESS
    { 77,   D3DFMT_DXT5,            false, false, true},   // BC3_UNORM
    { 77,   D3DFMT_DXT4,            false, true,  true},   // BC3_UNORM, premultiplied
    { 78,   D3DFMT_DXT5,            true,  false, true},   // BC3_UNORM_SRGB
    { 78,   D3DFMT_DXT4,            true,  true,  true},   // BC3_UNORM_SRGB, premultiplied
    { 79,   D3DFMT_ATI1,            false, false, false},  // BC4_TYPELESS
    { 80,   D3DFMT_ATI1,            false, false, true},   // BC4_UNORM
    { 81,   QVFMT_BC4S,             false, false, true},   // BC4_SNORM
    { 82,   D3DFMT_ATI2,            false, false, false},  // BC5_TYPELESS
    { 83,   D3DFMT_ATI2,            false, false, true},   // BC5_UNORM
    { 84,   QVFMT_BC5S,             false, false, true},   // BC5_SNORM
    { 85,   D3DFMT_R5G6B5,          false, false, true},   // B5G6R5_UNORM
    { 86,   D3DFMT_A1R5G5B5,        false, false, true},   // B5G5R5A1_UNORM
    { 87,   D3DFMT_A8R8G8B8,        false, false, true},   // B8G8R8A8_UNORM
    { 88,   D3DFMT_X8R8G8B8,        false, false, true},   // B8G8R8X8_UNORM
    { 90,   D3DFMT_A8R8G8B8,        false, false, false},  // B8G8R8A8_TYPELESS
    { 91,   D3DFMT_A8R8G8B8,        true,  false, true},   // B8G8R8A8_UNORM_SRGB
    { 92,   D3DFMT_X8R8G8B8,        false, false, false},  // B8G8R8X8_TYPELESS
    { 93,   D3DFMT_X8R8G8B8,        true,  false, true},   // B8G8R8X8_UNORM_SRGB
    { 94,   QVFMT_BC6H,             false, false, false},  // BC6H_TYPELESS
    { 95,   QVFMT_BC6H,             false, false, true},   // BC6H_UF16
    { 96,   QVFMT_BC6S,             false, false, true},   // BC6H_SF16
    { 97,   QVFMT_BC7,              false, false, false},  // BC7_TYPELESS
    { 98,   QVFMT_BC7,              false, false, true},   // BC7_UNORM
    { 99,   QVFMT_BC7,              true,  false, true},   // BC7_UNORM_SRGB
    {107,   D3DFMT_YUY2,            false, false, true},   // YUY2
    {115,   D3DFMT_A4R4G4B4,        false, false, true},   // B4G4R4A4_UNORM
};
// clang-format on

inline constexpr std::size_t kDxgiRecordCount = sizeof(kDxgiRecords) / sizeof(kDxgiRecords[0]);

// Index of the row a file's DXGI number and alpha mode read as;
// kDxgiRecordCount when the number is not one we read. Premultiplied alpha
// picks the premultiplied row where there is one; otherwise the number alone
// decides. (Indices rather than pointers: compile-time checks compare them.)
constexpr std::size_t FindDxgiIndexToRead(std::uint32_t dxgi, std::uint32_t alphaMode) {
    const bool premultiplied = alphaMode == kAlphaModePremultiplied;
    std::size_t found = kDxgiRecordCount;
    for (std::size_t i = 0; i < kDxgiRecordCount; ++i) {
        const DxgiRecord& record = kDxgiRecords[i];
        if (record.dxgi != dxgi) continue;
        if (record.premultiplied == premultiplied) return i;
        if (found == kDxgiRecordCount && !record.premultiplied) found = i;
    }
    return found;
}

// Index of the row written for `format` with or without sRGB;
// kDxgiRecordCount when no DXGI number holds it.
constexpr std::size_t FindDxgiIndexToWrite(D3DFORMAT format, bool srgb) {
    for (std::size_t i = 0; i < kDxgiRecordCount; ++i)
        if (kDxgiRecords[i].written && kDxgiRecords[i].format == format && kDxgiRecords[i].srgb == srgb) return i;
    return kDxgiRecordCount;
}

constexpr const DxgiRecord* FindDxgiRecordToRead(std::uint32_t dxgi, std::uint32_t alphaMode) {
    const std::size_t i = FindDxgiIndexToRead(dxgi, alphaMode);
    return i < kDxgiRecordCount ? &kDxgiRecords[i] : nullptr;
}

constexpr const DxgiRecord* FindDxgiRecordToWrite(D3DFORMAT format, bool srgb) {
    const std::size_t i = FindDxgiIndexToWrite(format, srgb);
    return i < kDxgiRecordCount ? &kDxgiRecords[i] : nullptr;
}

// Every row stands for a format of the format table, and each written
// (format, sRGB) pair has one row only, which reads back as itself.
consteval bool DxgiRecordsAgree() {
    for (std::size_t i = 0; i < kDxgiRecordCount; ++i) {
        const DxgiRecord& r = kDxgiRecords[i];
        if (platform::FindFormatIndex(r.format) == platform::kFormatCount) return false;
        if (!r.written) continue;
        if (FindDxgiIndexToWrite(r.format, r.srgb) != i) return false;
        if (FindDxgiIndexToRead(r.dxgi, r.premultiplied ? kAlphaModePremultiplied : kAlphaModeUnknown) != i)
            return false;
    }
    return true;
}
static_assert(DxgiRecordsAgree(), "a DXGI row names an unknown format, or a written row does not read back");

}  // namespace qv::dds

// Row codecs: a hand-typed table of packed pixels and their decoded values,
// then the shared steps (dither, diffusion, palette search, gamma, colour
// key, range conversion) and the region set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pixel/pixel_codec.h"
#include "quorvane/pixel/pixel_format.h"

namespace qv {
namespace {

using CodecPtr = std::unique_ptr<PixelCodec>;

// Converts the format table's bit count to whole bytes by integer division, e.g. 16 bits for
// R5G6B5 gives 2 and 24 for R8G8B8 gives 3; every format these tests pass has at least 8 bits.
std::uint32_t BytesPerPixel(D3DFORMAT format) { return LookUpPixelFormat(format).bitsPerPixel / 8; }

// Builds a tightly packed region: row pitch is width times the pixel size and slice pitch is a
// whole image, so a 4 x 3 x 2 A8L8 volume gets 8 and 24 bytes. Tests that need padding overwrite
// the pitches afterwards.
PixelRegion Region(void* bits, D3DFORMAT format, std::uint32_t width, std::uint32_t height = 1,
                   std::uint32_t depth = 1) {
    PixelRegion region;
    region.bits = bits;
    region.format = format;
    region.rowPitch = width * BytesPerPixel(format);
    region.slicePitch = region.rowPitch * height;
    // The box starts equal to the whole extent, with right, bottom and back exclusive; tests
    // narrow it afterwards to select part of the memory.
    region.extent = region.box = PixelBox{0, 0, width, height, 0, depth};
    return region;
}

// Returns null when the region or its format has no row codec, which several tests check directly.
CodecPtr Make(const PixelRegion& region) { return CreatePixelCodec(region); }

// Copies only the pixel's bytes into a zeroed 64-bit value, so the unused high bytes read as 0; on
// a little-endian host the result compares directly with the table's packed values.
std::uint64_t Read(const std::uint8_t* p, std::uint32_t bytes) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

// ---- the codec table, typed ----

enum Way { kBoth, kDecodeOnly, kEncodeOnly };

// One hand-typed pixel with its expected channel values; `way` picks whether decode, encode or
// both are checked.
struct PixelCase {
    D3DFORMAT format;
    std::uint64_t packed;  // the pixel as stored, little-endian
    // For X formats the mask drops the padding bits the encoder may fill as it likes: X8R8G8B8
    // 0xFF000000 with mask 0x00FFFFFF only checks that the colour bits are zero.
    std::uint64_t mask;    // bits the encoder must reproduce (0: all of the pixel)
    float r, g, b, a;
    Way way = kBoth;
};

// Formed as n times the float 1/255, the same form the exact comparisons elsewhere use (e.g. 121 *
// (1.0f / 255)); 64/255 by true division could differ in the last bit.
constexpr float k64 = 64 * (1.0f / 255);
constexpr float k128 = 128 * (1.0f / 255);

// Encode rounds as v * m + 0.5 truncated toward zero, then clamped. A8 at 0.499 gives 127.245 +
// 0.5 = 127.7, so 0x7F, while 0.5 gives exactly 128, 0x80. For signed V8U8 (m = 127), -0.01 gives
// -0.77, truncated to 0; -1.0 gives -126.5, so -126, stored as 0x82; -2.0 and 2.0 clamp to -127
// (0x81) and 127 (0x7F). Decoding both 0x80 and 0x81 yields -1. The row 0x80FF4000 decodes as a
// 128, r 255, g 64, b 0.
const PixelCase kPixelCases[] = {
    // Each field at its maximum alone, then all at their maximum.
    {D3DFMT_R8G8B8, 0x0000FF, 0, 0, 0, 1, 1},
    {D3DFMT_R8G8B8, 0x00FF00, 0, 0, 1, 0, 1},
    {D3DFMT_R8G8B8, 0xFF0000, 0, 1, 0, 0, 1},
    {D3DFMT_A8R8G8B8, 0x000000FF, 0, 0, 0, 1, 0},
    {D3DFMT_A8R8G8B8, 0x0000FF00, 0, 0, 1, 0, 0},
    {D3DFMT_A8R8G8B8, 0x00FF0000, 0, 1, 0, 0, 0},
    {D3DFMT_A8R8G8B8, 0xFF000000, 0, 0, 0, 0, 1},
    {D3DFMT_A8R8G8B8, 0xFFFFFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_X8R8G8B8, 0x000000FF, 0, 0, 0, 1, 1},
    {D3DFMT_X8R8G8B8, 0x0000FF00, 0, 0, 1, 0, 1},
    {D3DFMT_X8R8G8B8, 0x00FF0000, 0, 1, 0, 0, 1},
    {D3DFMT_X8R8G8B8, 0xFF000000, 0x00FFFFFF, 0, 0, 0, 1},
    {D3DFMT_X8R8G8B8, 0x00FFFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_R5G6B5, 0x001F, 0, 0, 0, 1, 1},
    {D3DFMT_R5G6B5, 0x07E0, 0, 0, 1, 0, 1},
    {D3DFMT_R5G6B5, 0xF800, 0, 1, 0, 0, 1},
    {D3DFMT_R5G6B5, 0xFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_X1R5G5B5, 0x001F, 0, 0, 0, 1, 1},
    {D3DFMT_X1R5G5B5, 0x03E0, 0, 0, 1, 0, 1},
    {D3DFMT_X1R5G5B5, 0x7C00, 0, 1, 0, 0, 1},
    {D3DFMT_X1R5G5B5, 0x8000, 0x7FFF, 0, 0, 0, 1},
    {D3DFMT_X1R5G5B5, 0x7FFF, 0, 1, 1, 1, 1},
    {D3DFMT_A1R5G5B5, 0x001F, 0, 0, 0, 1, 0},
    {D3DFMT_A1R5G5B5, 0x03E0, 0, 0, 1, 0, 0},
    {D3DFMT_A1R5G5B5, 0x7C00, 0, 1, 0, 0, 0},
    {D3DFMT_A1R5G5B5, 0x8000, 0, 0, 0, 0, 1},
    {D3DFMT_A1R5G5B5, 0xFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_A4R4G4B4, 0x000F, 0, 0, 0, 1, 0},
    {D3DFMT_A4R4G4B4, 0x00F0, 0, 0, 1, 0, 0},
    {D3DFMT_A4R4G4B4, 0x0F00, 0, 1, 0, 0, 0},
    {D3DFMT_A4R4G4B4, 0xF000, 0, 0, 0, 0, 1},
    {D3DFMT_A4R4G4B4, 0xFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_R3G3B2, 0x03, 0, 0, 0, 1, 1},
    {D3DFMT_R3G3B2, 0x1C, 0, 0, 1, 0, 1},
    {D3DFMT_R3G3B2, 0xE0, 0, 1, 0, 0, 1},
    {D3DFMT_R3G3B2, 0xFF, 0, 1, 1, 1, 1},
    {D3DFMT_A8, 0xFF, 0, 0, 0, 0, 1},
    {D3DFMT_A8, 0x00, 0, 0, 0, 0, 0},
    {D3DFMT_A8R3G3B2, 0x0003, 0, 0, 0, 1, 0},
    {D3DFMT_A8R3G3B2, 0x001C, 0, 0, 1, 0, 0},
    {D3DFMT_A8R3G3B2, 0x00E0, 0, 1, 0, 0, 0},
    {D3DFMT_A8R3G3B2, 0xFF00, 0, 0, 0, 0, 1},
    {D3DFMT_A8R3G3B2, 0xFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_X4R4G4B4, 0x000F, 0, 0, 0, 1, 1},
    {D3DFMT_X4R4G4B4, 0x00F0, 0, 0, 1, 0, 1},
    {D3DFMT_X4R4G4B4, 0x0F00, 0, 1, 0, 0, 1},
    {D3DFMT_X4R4G4B4, 0xF000, 0x0FFF, 0, 0, 0, 1},
    {D3DFMT_X4R4G4B4, 0x0FFF, 0, 1, 1, 1, 1},
    {D3DFMT_A2B10G10R10, 0x000003FF, 0, 1, 0, 0, 0},
    {D3DFMT_A2B10G10R10, 0x000FFC00, 0, 0, 1, 0, 0},
    {D3DFMT_A2B10G10R10, 0x3FF00000, 0, 0, 0, 1, 0},
    {D3DFMT_A2B10G10R10, 0xC0000000, 0, 0, 0, 0, 1},
    {D3DFMT_A2B10G10R10, 0xFFFFFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_A8B8G8R8, 0x000000FF, 0, 1, 0, 0, 0},
    {D3DFMT_A8B8G8R8, 0x0000FF00, 0, 0, 1, 0, 0},
    {D3DFMT_A8B8G8R8, 0x00FF0000, 0, 0, 0, 1, 0},
    {D3DFMT_A8B8G8R8, 0xFF000000, 0, 0, 0, 0, 1},
    {D3DFMT_A8B8G8R8, 0xFFFFFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_X8B8G8R8, 0x000000FF, 0, 1, 0, 0, 1},
    {D3DFMT_X8B8G8R8, 0x0000FF00, 0, 0, 1, 0, 1},
    {D3DFMT_X8B8G8R8, 0x00FF0000, 0, 0, 0, 1, 1},
    {D3DFMT_X8B8G8R8, 0xFF000000, 0x00FFFFFF, 0, 0, 0, 1},
    {D3DFMT_X8B8G8R8, 0x00FFFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_G16R16, 0x0000FFFF, 0, 1, 0, 1, 1},
    {D3DFMT_G16R16, 0xFFFF0000, 0, 0, 1, 1, 1},
    {D3DFMT_G16R16, 0xFFFFFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_A2R10G10B10, 0x000003FF, 0, 0, 0, 1, 0},
    {D3DFMT_A2R10G10B10, 0x000FFC00, 0, 0, 1, 0, 0},
    {D3DFMT_A2R10G10B10, 0x3FF00000, 0, 1, 0, 0, 0},
    {D3DFMT_A2R10G10B10, 0xC0000000, 0, 0, 0, 0, 1},
    {D3DFMT_A2R10G10B10, 0xFFFFFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_A16B16G16R16, 0x000000000000FFFF, 0, 1, 0, 0, 0},
    {D3DFMT_A16B16G16R16, 0x00000000FFFF0000, 0, 0, 1, 0, 0},
    {D3DFMT_A16B16G16R16, 0x0000FFFF00000000, 0, 0, 0, 1, 0},
    {D3DFMT_A16B16G16R16, 0xFFFF000000000000, 0, 0, 0, 0, 1},
    {D3DFMT_A16B16G16R16, 0xFFFFFFFFFFFFFFFF, 0, 1, 1, 1, 1},
    // Palette formats without a palette: every entry is (1, 1, 1, 1).
    {D3DFMT_P8, 0x00, 0, 1, 1, 1, 1},
    {D3DFMT_P8, 0xFF, 0, 1, 1, 1, 1, kDecodeOnly},
    {D3DFMT_A8P8, 0xFF00, 0, 1, 1, 1, 1},
    {D3DFMT_A8P8, 0x0000, 0, 1, 1, 1, 0},
    {D3DFMT_A8P8, 0x00FF, 0, 1, 1, 1, 0, kDecodeOnly},
    // Luminance: encoding weighs r, g, b (0.2125, 0.7154, 0.0721).
    {D3DFMT_L8, 0xFF, 0, 1, 1, 1, 1},
    {D3DFMT_L8, 0x36, 0, 1, 0, 0, 1, kEncodeOnly},
    {D3DFMT_L8, 0xB6, 0, 0, 1, 0, 1, kEncodeOnly},
    {D3DFMT_L8, 0x12, 0, 0, 0, 1, 1, kEncodeOnly},
    {D3DFMT_A8L8, 0x00FF, 0, 1, 1, 1, 0},
    {D3DFMT_A8L8, 0xFF00, 0, 0, 0, 0, 1},
    {D3DFMT_A8L8, 0xFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_A4L4, 0x0F, 0, 1, 1, 1, 0},
    {D3DFMT_A4L4, 0xF0, 0, 0, 0, 0, 1},
    {D3DFMT_A4L4, 0xFF, 0, 1, 1, 1, 1},
    {D3DFMT_L16, 0xFFFF, 0, 1, 1, 1, 1},
    {D3DFMT_L16, 0x3666, 0, 1, 0, 0, 1, kEncodeOnly},
    {D3DFMT_D16_LOCKABLE, 0xFFFF, 0, 1, 1, 1, 1},
    {FMT_A16L16, 0x0000FFFF, 0, 1, 1, 1, 0},
    {FMT_A16L16, 0xFFFF0000, 0, 0, 0, 0, 1},
    {FMT_A16L16, 0xFFFFFFFF, 0, 1, 1, 1, 1},
    {FMT_R16G16B16, 0x00000000FFFF, 0, 0, 0, 1, 1},
    {FMT_R16G16B16, 0x0000FFFF0000, 0, 0, 1, 0, 1},
    {FMT_R16G16B16, 0xFFFF00000000, 0, 1, 0, 0, 1},
    {FMT_R16G16B16, 0xFFFFFFFFFFFF, 0, 1, 1, 1, 1},
    // Signed formats decode as U, V, W, Q (or their constants).
    {D3DFMT_V8U8, 0x007F, 0, 1, 0, 1, 1},
    {D3DFMT_V8U8, 0x7F00, 0, 0, 1, 1, 1},
    {D3DFMT_V8U8, 0x7F7F, 0, 1, 1, 1, 1},
    {D3DFMT_L6V5U5, 0x000F, 0, 1, 0, 1, 0},
    {D3DFMT_L6V5U5, 0x01E0, 0, 0, 1, 1, 0},
    {D3DFMT_L6V5U5, 0xFC00, 0, 0, 0, 1, 1},
    {D3DFMT_L6V5U5, 0xFDEF, 0, 1, 1, 1, 1},
    {D3DFMT_L6V5U5, 0x0010, 0, -1, 0, 1, 0, kDecodeOnly},
    {D3DFMT_X8L8V8U8, 0x0000007F, 0, 1, 0, 1, 0},
    {D3DFMT_X8L8V8U8, 0x00007F00, 0, 0, 1, 1, 0},
    {D3DFMT_X8L8V8U8, 0x00FF0000, 0, 0, 0, 1, 1},
    {D3DFMT_X8L8V8U8, 0xFF000000, 0x00FFFFFF, 0, 0, 1, 0},
    {D3DFMT_X8L8V8U8, 0x00FF7F7F, 0, 1, 1, 1, 1},
    {D3DFMT_V16U16, 0x00007FFF, 0, 1, 0, 1, 1},
    {D3DFMT_V16U16, 0x7FFF0000, 0, 0, 1, 1, 1},
    {D3DFMT_V16U16, 0x80008001, 0, -1, -1, 1, 1, kDecodeOnly},
    {D3DFMT_A2W10V10U10, 0x000001FF, 0, 1, 0, 0, 0},
    {D3DFMT_A2W10V10U10, 0x0007FC00, 0, 0, 1, 0, 0},
    {D3DFMT_A2W10V10U10, 0x1FF00000, 0, 0, 0, 1, 0},
    {D3DFMT_A2W10V10U10, 0xC0000000, 0, 0, 0, 0, 1},
    {D3DFMT_A2W10V10U10, 0xDFF7FDFF, 0, 1, 1, 1, 1},
    {D3DFMT_CxV8U8, 0x0000, 0, 0, 0, 1, 1},
    {D3DFMT_CxV8U8, 0x007F, 0, 1, 0, 0, 1},
    {D3DFMT_CxV8U8, 0x7F00, 0, 0, 1, 0, 1},
    {D3DFMT_CxV8U8, 0x004C, 0, 3, 0, 4, 1, kEncodeOnly},  // normalised to (0.6, 0, 0.8)
    {D3DFMT_Q8W8V8U8, 0x0000007F, 0, 1, 0, 0, 0},
    {D3DFMT_Q8W8V8U8, 0x00007F00, 0, 0, 1, 0, 0},
    {D3DFMT_Q8W8V8U8, 0x007F0000, 0, 0, 0, 1, 0},
    {D3DFMT_Q8W8V8U8, 0x7F000000, 0, 0, 0, 0, 1},
    {D3DFMT_Q8W8V8U8, 0x7F7F7F7F, 0, 1, 1, 1, 1},
    {D3DFMT_Q8W8V8U8, 0x81818181, 0, -1, -1, -1, -1, kDecodeOnly},
    {D3DFMT_Q16W16V16U16, 0x0000000000007FFF, 0, 1, 0, 0, 0},
    {D3DFMT_Q16W16V16U16, 0x000000007FFF0000, 0, 0, 1, 0, 0},
    {D3DFMT_Q16W16V16U16, 0x00007FFF00000000, 0, 0, 0, 1, 0},
    {D3DFMT_Q16W16V16U16, 0x7FFF000000000000, 0, 0, 0, 0, 1},
    {D3DFMT_Q16W16V16U16, 0x8001800180018001, 0, -1, -1, -1, -1, kDecodeOnly},
    {D3DFMT_Q16W16V16U16, 0x8002800280028002, 0, -1, -1, -1, -1, kEncodeOnly},
    // Floats: missing channels read as 1.
    {D3DFMT_R16F, 0x3C00, 0, 1, 1, 1, 1},
    {D3DFMT_R16F, 0xC000, 0, -2, 1, 1, 1},
    {D3DFMT_G16R16F, 0x3C000000, 0, 0, 1, 1, 1},
    {D3DFMT_G16R16F, 0x00003800, 0, 0.5f, 0, 1, 1},
    {D3DFMT_A16B16G16R16F, 0x3C00000000000000, 0, 0, 0, 0, 1},
    {D3DFMT_A16B16G16R16F, 0x0000380000000000, 0, 0, 0, 0.5f, 0},
    {D3DFMT_A16B16G16R16F, 0x000000004000BC00, 0, -1, 2, 0, 0},
    {D3DFMT_R32F, 0x3F800000, 0, 1, 1, 1, 1},
    {D3DFMT_R32F, 0xC0200000, 0, -2.5f, 1, 1, 1},
    {D3DFMT_D32F_LOCKABLE, 0x3E800000, 0, 0.25f, 1, 1, 1},
    {D3DFMT_G32R32F, 0x3F80000000000000, 0, 0, 1, 1, 1},
    {D3DFMT_G32R32F, 0x0000000042C80000, 0, 100, 0, 1, 1},

    // Quantisation: the integer part of v * m + 0.5, clamped.
    {D3DFMT_A8R8G8B8, 0x80FF4000, 0, 1, k64, 0, k128},
    {D3DFMT_A8, 0x80, 0, 0, 0, 0, 0.5f, kEncodeOnly},
    {D3DFMT_A8, 0x7F, 0, 0, 0, 0, 0.499f, kEncodeOnly},
    {D3DFMT_A8R8G8B8, 0x00FF0080, 0, 2, -1, 0.5f, -3, kEncodeOnly},
    {D3DFMT_X8R8G8B8, 0x00FF8000, 0, 1, 0.5f, 0, 0.3f, kEncodeOnly},
    {D3DFMT_A1R5G5B5, 0x8000, 0, 0, 0, 0, 0.5f, kEncodeOnly},
    {D3DFMT_A1R5G5B5, 0x0000, 0, 0, 0, 0, 0.49f, kEncodeOnly},
    {D3DFMT_V8U8, 0x0000, 0, -0.01f, 0, 1, 1, kEncodeOnly},
    {D3DFMT_V8U8, 0x0082, 0, -1.0f, 0, 1, 1, kEncodeOnly},
    {D3DFMT_V8U8, 0x007F, 0, 1.0f, 0, 0, 0, kEncodeOnly},
    {D3DFMT_V8U8, 0x8100, 0, 0, -2.0f, 1, 1, kEncodeOnly},
    {D3DFMT_V8U8, 0x7F00, 0, 0, 2.0f, 1, 1, kEncodeOnly},
    {D3DFMT_V8U8, 0x0080, 0, -1, 0, 1, 1, kDecodeOnly},
    {D3DFMT_V8U8, 0x0081, 0, -1, 0, 1, 1, kDecodeOnly},
    {D3DFMT_Q8W8V8U8, 0x00000080, 0, -1, 0, 0, 0, kDecodeOnly},
    // The unsigned L and A fields of signed formats clamp at 0 rather than
    // wrapping a negative value into their bits.
    {D3DFMT_X8L8V8U8, 0x00000000, 0, 0, 0, 0, -0.5f, kEncodeOnly},
    {D3DFMT_L6V5U5, 0x0000, 0, 0, 0, 0, -1.0f, kEncodeOnly},
    {D3DFMT_A2W10V10U10, 0xC0000000, 0, 0, 0, 0, 1.5f, kEncodeOnly},
};

// Labels each case inside SCOPED_TRACE; snprintf truncates rather than overrunning the 96-byte
// buffer, and the format is printed as its number.
std::string Describe(const PixelCase& c) {
    char text[96];
    std::snprintf(text, sizeof text, "format %u packed 0x%llx", static_cast<unsigned>(c.format),
                  static_cast<unsigned long long>(c.packed));
    return text;
}

TEST(RowCodecs, DecodeAndEncodeTheTypedTable) {
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(Describe(c));
        const std::uint32_t bytes = BytesPerPixel(c.format);
        // The pixel buffer below holds 8 bytes, enough for the widest formats in the table
        // (A16B16G16R16, Q16W16V16U16, G32R32F).
        ASSERT_LE(bytes, 8u);
        std::uint8_t memory[8] = {};
        // Only the pixel's own bytes are copied; the rest stay zero for the decode.
        std::memcpy(memory, &c.packed, bytes);
        PixelRegion region = Region(memory, c.format, 1);
        CodecPtr codec = Make(region);
        ASSERT_TRUE(codec);
        // The codec's own pixel size must agree with the format table's.
        EXPECT_EQ(codec->bytesPerPixel(), bytes);

        if (c.way != kEncodeOnly) {
            // The -9 sentinels expose any channel the decoder leaves unwritten.
            FloatPixel out{-9, -9, -9, -9};
            codec->DecodeRow(0, 0, &out);
            EXPECT_EQ(out.r, c.r);
            EXPECT_EQ(out.g, c.g);
            EXPECT_EQ(out.b, c.b);
            EXPECT_EQ(out.a, c.a);
        }
        if (c.way != kDecodeOnly) {
            // Filling with 0xA5 first lets the check below see bytes written past the pixel and
            // makes masked bits come only from the encoder.
            std::memset(memory, 0xA5, sizeof memory);
            FloatPixel in{c.r, c.g, c.b, c.a};
            codec->EncodeRow(0, 0, &in);
            // Keeps the low 8 * bytes bits, e.g. 0xFFFF for 2 bytes; 8 bytes is handled apart
            // because shifting a 64-bit value by 64 is undefined.
            const std::uint64_t all = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
            const std::uint64_t mask = c.mask ? c.mask : all;
            EXPECT_EQ(Read(memory, bytes) & mask, c.packed & mask);
            // The encoder writes its own bytes and nothing beyond.
            for (std::uint32_t i = bytes; i < 8; ++i) EXPECT_EQ(memory[i], 0xA5);
        }
    }
}

TEST(RowCodecs, FourFloatPixelsRoundTrip) {
    // Stored in r, g, b, a order. The decode keeps 1e6 unclamped; EXPECT_EQ treats -0.0 and 0.0 as
    // equal, so the sign of the alpha zero is not pinned.
    const float values[4] = {-1.5f, 0.25f, 1e6f, -0.0f};
    std::uint8_t memory[16];
    std::memcpy(memory, values, sizeof values);
    CodecPtr codec = Make(Region(memory, D3DFMT_A32B32G32R32F, 1));
    ASSERT_TRUE(codec);
    FloatPixel out;
    codec->DecodeRow(0, 0, &out);
    EXPECT_EQ(out.r, -1.5f);
    EXPECT_EQ(out.g, 0.25f);
    EXPECT_EQ(out.b, 1e6f);
    EXPECT_EQ(out.a, 0.0f);
    FloatPixel in{3, -4, 5, 2};
    // Out-of-range values 3, -4 and 5 are stored unchanged by the float encoder.
    codec->EncodeRow(0, 0, &in);
    float stored[4];
    std::memcpy(stored, memory, sizeof stored);
    EXPECT_EQ(stored[0], 3);
    EXPECT_EQ(stored[1], -4);
    EXPECT_EQ(stored[2], 5);
    EXPECT_EQ(stored[3], 2);
}

// Half rows at an odd address go through an aligned copy; results agree.
TEST(RowCodecs, HalfRowsAtAnyAddress) {
    // The checks below use three of these: 0x3C00 decodes as 1, 0xB800 as -0.5 and 0x7BFF as
    // 65504; the rest are compared only as round-tripped bits.
    const std::uint16_t halves[8] = {0x3C00, 0xB800, 0x4000, 0x0001, 0x7BFF, 0x8000, 0x3555, 0x0400};
    // Both buffers are 8-aligned, so shifted + 1 is one byte off alignment; the 17th byte lets the
    // 16-byte row start there.
    alignas(8) std::uint8_t aligned[16], shifted[17];
    std::memcpy(aligned, halves, 16);
    std::memcpy(shifted + 1, halves, 16);
    FloatPixel a[2], b[2];
    Make(Region(aligned, D3DFMT_A16B16G16R16F, 2))->DecodeRow(0, 0, a);
    Make(Region(shifted + 1, D3DFMT_A16B16G16R16F, 2))->DecodeRow(0, 0, b);
    // memcmp compares bit patterns, so the odd-address path must match the aligned one exactly,
    // sign of zero included.
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    EXPECT_EQ(a[0].r, 1.0f);
    EXPECT_EQ(a[0].g, -0.5f);
    EXPECT_EQ(a[1].r, 65504.0f);
    // The byte before the row is zeroed too so the final check can see any write before the start.
    std::memset(shifted, 0, sizeof shifted);
    Make(Region(shifted + 1, D3DFMT_A16B16G16R16F, 2))->EncodeRow(0, 0, a);
    // Re-encoding the decoded values must give back every original half bit for bit.
    EXPECT_EQ(std::memcmp(shifted + 1, halves, 16), 0);
    EXPECT_EQ(shifted[0], 0);
}

// Depth and stencil formats other than D16_LOCKABLE and D32F_LOCKABLE (which the table covers), an
// index format, UNKNOWN and an unlisted number all make Make return null.
TEST(RowCodecs, FormatsWithoutARowCodec) {
    std::uint8_t memory[16] = {};
    for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D16,
                             D3DFMT_D24FS8, D3DFMT_UNKNOWN, D3DFMT_INDEX16, static_cast<D3DFORMAT>(12345)})
        EXPECT_FALSE(Make(Region(memory, format, 1))) << static_cast<std::uint32_t>(format);
}

// Long rows run four pixels at a time with a tail; every pixel of a row must
// come out as it does alone, out-of-range and NaN inputs included.
TEST(RowCodecs, LongRowsMatchSinglePixels) {
    // Pixel sizes from 1 to 8 bytes across unsigned, luminance and signed packings.
    const D3DFORMAT formats[] = {D3DFMT_A2R10G10B10, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                                 D3DFMT_A8,          D3DFMT_A4L4,     D3DFMT_A8L8,   D3DFMT_R8G8B8,
                                 D3DFMT_V8U8,        D3DFMT_L6V5U5,   D3DFMT_Q8W8V8U8, D3DFMT_A2W10V10U10,
                                 D3DFMT_Q16W16V16U16, FMT_A16L16};
    // 37 pixels are nine groups of four plus a one-pixel tail.
    const std::uint32_t width = 37;
    for (D3DFORMAT format : formats) {
        SCOPED_TRACE(::testing::Message() << "format " << static_cast<std::uint32_t>(format));
        const std::uint32_t bytes = BytesPerPixel(format);
        std::vector<std::uint8_t> row(width * bytes);
        std::uint32_t seed = 99;
        // A 32-bit linear congruential generator whose top byte fills the row; the fixed seed
        // makes the row reproducible, and the same state then feeds the encode inputs.
        for (std::uint8_t& b : row) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        std::vector<FloatPixel> pixels(width);
        Make(Region(row.data(), format, width))->DecodeRow(0, 0, pixels.data());
        for (std::uint32_t x = 0; x < width; ++x) {
            FloatPixel p;
            // Each pixel is decoded alone through a one-pixel region at its own address; memcmp
            // compares bits so NaN results still compare equal where they match.
            Make(Region(&row[x * bytes], format, 1))->DecodeRow(0, 0, &p);
            EXPECT_EQ(std::memcmp(&p, &pixels[x], sizeof p), 0) << "decode " << x;
        }

        std::vector<FloatPixel> in(width);
        for (std::uint32_t x = 0; x < width; ++x) {
            // seed >> 8 is 0 to 16777215; divided by 13981013 that is 0 to about 1.2, minus 0.1
            // gives about -0.1 to 1.1, so clamping is exercised at both ends.
            const auto f = [&] { return static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 13981013.0f - 0.1f; };
            in[x] = {f(), f(), f(), f()};
        }
        // The NaN sits at x = 5, inside the second group of four.
        in[5].g = NAN;
        // EncodeRow takes a non-const row, so the long encode gets a copy and each single encode
        // gets its own p, keeping `in` as the reference.
        std::vector<FloatPixel> copy = in;
        std::vector<std::uint8_t> encoded(width * bytes, 0xA5);
        Make(Region(encoded.data(), format, width))->EncodeRow(0, 0, copy.data());
        for (std::uint32_t x = 0; x < width; ++x) {
            // Eight bytes hold the widest format listed; only `bytes` of them are compared.
            std::uint8_t one[8];
            FloatPixel p = in[x];
            Make(Region(one, format, 1))->EncodeRow(0, 0, &p);
            EXPECT_EQ(std::memcmp(one, &encoded[x * bytes], bytes), 0) << "encode " << x;
        }
    }
}

// ---- region set-up ----

TEST(RowCodecs, BoxSelectsRowsAndSlicesWithinPitches) {
    // A 4 x 3 x 2 volume of A8L8 with a row pitch of 10 bytes; the box is
    // columns 1-2, rows 1-2, slice 1.
    std::vector<std::uint8_t> memory(2 * 3 * 10, 0);
    // Each pixel's low byte, the L field of A8L8, holds 100z + 10y + x; e.g. z 1, y 2, x 1 gives
    // 121 at offset 30 + 20 + 2 = 52. Alpha bytes and the two padding bytes per row stay 0.
    for (std::uint32_t z = 0; z < 2; ++z)
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) memory[z * 30 + y * 10 + x * 2] = static_cast<std::uint8_t>(100 * z + 10 * y + x);
    PixelRegion region = Region(memory.data(), D3DFMT_A8L8, 4, 3, 2);
    // Replaces the packed pitches of 8 and 24 with 10 and 30, adding two padding bytes per row.
    region.rowPitch = 10;
    region.slicePitch = 30;
    // Right, bottom and back are exclusive, so the box is 3 - 1 = 2 wide, 2 high and 1 deep.
    region.box = PixelBox{1, 1, 3, 3, 1, 2};
    CodecPtr codec = Make(region);
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->width(), 2u);
    EXPECT_EQ(codec->height(), 2u);
    EXPECT_EQ(codec->depth(), 1u);
    // Row bytes are the box's 2 pixels times 2 bytes, not the 10-byte pitch.
    EXPECT_EQ(codec->rowBytes(), 4u);
    // Origin is slice 1 times 30, plus row 1 times 10, plus column 1 times 2: 42 bytes in.
    EXPECT_EQ(codec->origin(), memory.data() + 30 + 10 + 2);
    FloatPixel out[2];
    // Row and slice indexes are relative to the box: row 1 of slice 0 here is memory row 2 of
    // slice 1, holding 121 and 122.
    codec->DecodeRow(1, 0, out);
    EXPECT_EQ(out[0].r, 121 * (1.0f / 255));
    EXPECT_EQ(out[1].r, 122 * (1.0f / 255));

    FloatPixel in[2] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    // Encodes box row 0, which is memory row 1 of slice 1; only those two L bytes may become 255.
    codec->EncodeRow(0, 0, in);
    for (std::uint32_t z = 0; z < 2; ++z)
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                const bool inside = z == 1 && y == 1 && (x == 1 || x == 2);
                EXPECT_EQ(memory[z * 30 + y * 10 + x * 2], inside ? 255 : 100 * z + 10 * y + x) << z << y << x;
            }
}

// Three refusals: a box with left 2 past right 1, a right edge far beyond the extent with
// diffusion on, and a null bits pointer.
TEST(RowCodecs, RefusesBoxesThatCannotBeRows) {
    std::uint8_t memory[16] = {};
    PixelRegion inverted = Region(memory, D3DFMT_A8R8G8B8, 2);
    inverted.box = PixelBox{2, 0, 1, 1, 0, 1};
    EXPECT_FALSE(Make(inverted));
    PixelRegion huge = Region(memory, D3DFMT_A8R8G8B8, 1);
    huge.box.right = 0xFFFFFFF0u;
    huge.diffuse = 1;
    EXPECT_FALSE(Make(huge));
    EXPECT_FALSE(Make(Region(nullptr, D3DFMT_A8R8G8B8, 1)));
}

// ---- ordered dither ----

// With the 1-bit alpha of A1R5G5B5 the stored bit is 1 exactly when a + d
// reaches 1, so two encodes 1/64 apart pin the dither value d of a pixel.
TEST(OrderedDither, ValueOfEachPositionOnEvenAndOddRows) {
    // d32 is the expected dither value at that position, in 32nds.
    struct Probe {
        std::uint32_t row, slice, x, d32;
    };
    const Probe probes[] = {
        {0, 0, 0, 31}, {0, 0, 1, 15}, {0, 0, 4, 31},           // row 0 runs left to right
        {1, 0, 4, 7},  {1, 0, 3, 23}, {1, 0, 0, 7},            // row 1 starts at the right (width 5)
        {2, 0, 1, 9},  {3, 0, 4, 1},  {3, 0, 2, 5},            // rows 2 and 3
        {0, 1, 0, 15}, {1, 1, 4, 23}, {5, 2, 4, 3},            // slices shift the column; row 5 is row 1
    };
    const std::uint32_t width = 5;
    for (const Probe& p : probes) {
        SCOPED_TRACE(::testing::Message() << "row " << p.row << " slice " << p.slice << " x " << p.x);
        for (int side : {-1, 1}) {
            // A fresh 5 x 6 x 3 volume per encode, indexed slice * 30 + row * 5 + x, so only the
            // encoded row holds written pixels.
            std::vector<std::uint16_t> memory(width * 6 * 3, 0);
            PixelRegion region = Region(memory.data(), D3DFMT_A1R5G5B5, width, 6, 3);
            region.dither = 1;
            CodecPtr codec = Make(region);
            // With d32 = 31: side +1 gives a = 3/64 and a + d = 1 + 1/64, so the bit is 1; side -1
            // gives 1 - 1/64, so the bit is 0. The pair pins d to within 1/64.
            const float a = 1.0f - p.d32 / 32.0f + side / 64.0f;
            std::vector<FloatPixel> in(width, FloatPixel{0, 0, 0, a});
            codec->EncodeRow(p.row, p.slice, in.data());
            const std::uint16_t stored = memory[p.slice * width * 6 + p.row * width + p.x];
            EXPECT_EQ(stored >> 15, side > 0 ? 1 : 0);
        }
    }
}

// Without dither, 100.5 / 255 scales to 100.5, plus 0.5 gives 101 at every position of both rows;
// no offset depends on position.
TEST(OrderedDither, OffRoundsEveryPixel) {
    std::vector<std::uint8_t> memory(16);
    CodecPtr codec = Make(Region(memory.data(), D3DFMT_A8, 8, 2));
    for (std::uint32_t row = 0; row < 2; ++row) {
        std::vector<FloatPixel> in(8, FloatPixel{0, 0, 0, 100.5f / 255});
        codec->EncodeRow(row, 0, in.data());
    }
    for (std::uint8_t v : memory) EXPECT_EQ(v, 101);
}

// ---- error diffusion ----

struct Diffused {
    std::vector<std::uint16_t> memory;
    CodecPtr codec;
    // The 1-bit alpha of A1R5G5B5 makes each rounding error large and visible in one bit.
    Diffused(std::uint32_t width, std::uint32_t height) : memory(width * height, 0) {
        PixelRegion region = Region(memory.data(), D3DFMT_A1R5G5B5, width, height);
        region.diffuse = 1;
        codec = Make(region);
    }
    // Only alpha varies; colour is zero so just the alpha error is carried.
    void Encode(std::uint32_t row, std::vector<float> alphas) {
        std::vector<FloatPixel> in;
        for (float a : alphas) in.push_back({0, 0, 0, a});
        codec->EncodeRow(row, 0, in.data());
    }
    // Bit 15 is the alpha bit of A1R5G5B5.
    int Bit(std::uint32_t i) const { return memory[i] >> 15; }
};

TEST(ErrorDiffusion, CarriesErrorDownAndAlongTheRow) {
    // 0.4 rounds to 0 alone; 5/16 of its error below lifts the next 0.4 to 1.
    Diffused down(1, 2);
    // Width 1 leaves no neighbour along the row, so only the share below arrives: 0.4 rounds to 0
    // with error 0.4, and 5/16 of it is 0.125, lifting the next row to 0.525, which stores 1.
    down.Encode(0, {0.4f});
    down.Encode(1, {0.4f});
    EXPECT_EQ(down.Bit(0), 0);
    EXPECT_EQ(down.Bit(1), 1);

    // 7/16 of the error goes to the next pixel in processing order: left to
    // right on even rows, right to left on odd rows.
    Diffused along(2, 2);
    // Row 0 is all zero so it carries no error into row 1.
    along.Encode(0, {0, 0});
    // Odd row, right to left: x 1 (index 3) rounds 0.4 to 0 and passes 7/16 * 0.4 = 0.175 to x 0
    // (index 2), making 0.575, which stores 1.
    along.Encode(1, {0.4f, 0.4f});
    EXPECT_EQ(along.Bit(2), 1);
    EXPECT_EQ(along.Bit(3), 0);
    Diffused even(2, 1);
    // Even row, left to right: x 0 rounds to 0 and x 1 receives the 0.175, so it stores 1.
    even.Encode(0, {0.4f, 0.4f});
    EXPECT_EQ(even.Bit(0), 0);
    EXPECT_EQ(even.Bit(1), 1);
}

TEST(ErrorDiffusion, KeepsTheMeanOfAnArea) {
    const std::uint32_t size = 16;
    Diffused area(size, size);
    // 256 pixels of 0.25 have a mean of 64 ones; the tolerance of 3 allows for error lost at the
    // edges.
    for (std::uint32_t y = 0; y < size; ++y) area.Encode(y, std::vector<float>(size, 0.25f));
    int ones = 0;
    for (std::uint32_t i = 0; i < size * size; ++i) ones += area.Bit(i);
    EXPECT_NEAR(ones, 64, 3);
}

// ---- palettes ----

struct Palette {
    PALETTEENTRY entries[256];
    Palette() {
        // Fields are red, green, blue, flags; the filler (0, 1, 1) with flags 0 lies 2.25 away in
        // r, g, b from the probe colour below, so only entries 3 and 7 compete.
        for (PALETTEENTRY& e : entries) e = {0, 255, 255, 0};
        entries[3] = {0, 0, 0, 0};
        // Entry 3 is black with flags 0; entry 7 is red with flags 255. The flags act as alpha in
        // P8, as the decode test shows.
        entries[7] = {255, 0, 0, 255};
    }
};

TEST(PaletteCodecs, SearchBreaksTiesTowardTheLowestIndex) {
    // (0.5, 0, 0, 1) is 0.25 from entries 3 and 7 in r, g, b; alpha separates
    // them for P8 only.
    Palette palette;
    std::uint8_t p8 = 0xEE;
    PixelRegion region = Region(&p8, D3DFMT_P8, 1);
    region.palette = palette.entries;
    FloatPixel in{0.5f, 0, 0, 1};
    Make(region)->EncodeRow(0, 0, &in);
    // Entries 3 and 7 are each 0.5 from the input in r (0.25 squared); P8 alpha adds 1 for entry
    // 3's flags 0, so 7 wins.
    EXPECT_EQ(p8, 7);
    // With entry 3's flags raised to 255 the two tie exactly, and the lower index 3 is chosen;
    // `in` is set afresh because the encode row is non-const.
    palette.entries[3].peFlags = 255;
    in = {0.5f, 0, 0, 1};
    Make(region)->EncodeRow(0, 0, &in);
    EXPECT_EQ(p8, 3);

    Palette alphaBlind;
    std::uint16_t a8p8 = 0xEEEE;
    PixelRegion withAlpha = Region(&a8p8, D3DFMT_A8P8, 1);
    withAlpha.palette = alphaBlind.entries;
    in = {0.5f, 0, 0, 1};
    Make(withAlpha)->EncodeRow(0, 0, &in);
    // A8P8 keeps alpha in its own high byte, so the search ignores flags, 3 wins the r, g, b tie
    // and alpha 1 stores 0xFF.
    EXPECT_EQ(a8p8, 0xFF03);
}

TEST(PaletteCodecs, DecodeLooksUpTheEntry) {
    Palette palette;
    std::uint8_t p8[2] = {7, 3};
    PixelRegion region = Region(p8, D3DFMT_P8, 2);
    region.palette = palette.entries;
    FloatPixel out[2];
    Make(region)->DecodeRow(0, 0, out);
    EXPECT_EQ(out[0].r, 1);
    EXPECT_EQ(out[0].a, 1);
    EXPECT_EQ(out[1].r, 0);
    EXPECT_EQ(out[1].g, 0);
    EXPECT_EQ(out[1].a, 0);

    // Index 7 in the low byte, alpha 0x80 in the high byte: alpha comes from that byte (k128), not
    // from entry 7's flags of 255.
    std::uint16_t a8p8 = 0x8007;
    PixelRegion withAlpha = Region(&a8p8, D3DFMT_A8P8, 1);
    withAlpha.palette = palette.entries;
    Make(withAlpha)->DecodeRow(0, 0, out);
    EXPECT_EQ(out[0].r, 1);
    EXPECT_EQ(out[0].g, 0);
    EXPECT_EQ(out[0].a, k128);
}

// ---- gamma ----

float EncodeFloatThroughGamma(float v) {
    // A float format stores the gamma result without quantising, so the returned r is the curve
    // itself.
    float memory[4] = {};
    PixelRegion region = Region(memory, D3DFMT_A32B32G32R32F, 1);
    region.srgb = 1;
    FloatPixel in{v, v, v, v};
    Make(region)->EncodeRow(0, 0, &in);
    EXPECT_EQ(memory[3], v);  // alpha carries no gamma
    return memory[0];
}

float DecodeFloatThroughGamma(float v) {
    float memory[4] = {v, v, v, v};
    PixelRegion region = Region(memory, D3DFMT_A32B32G32R32F, 1);
    region.srgb = 1;
    FloatPixel out;
    Make(region)->DecodeRow(0, 0, &out);
    EXPECT_EQ(out.a, v);
    return out.r;
}

// 0.5^(1/2.2) is about 0.72974 and 0.5^2.2 about 0.21764; the table form is held to 2e-5 at 0.5,
// to 2e-3 at other points, and exact at 0 and 1.
TEST(Gamma, TableFormFollowsThePowerOf2Point2) {
    EXPECT_NEAR(EncodeFloatThroughGamma(0.5f), 0.729740f, 2e-5f);
    EXPECT_NEAR(DecodeFloatThroughGamma(0.5f), 0.217638f, 2e-5f);
    EXPECT_EQ(EncodeFloatThroughGamma(0.0f), 0.0f);
    EXPECT_EQ(EncodeFloatThroughGamma(1.0f), 1.0f);
    EXPECT_EQ(DecodeFloatThroughGamma(0.0f), 0.0f);
    EXPECT_EQ(DecodeFloatThroughGamma(1.0f), 1.0f);
    for (float v : {0.01f, 0.2f, 0.9f}) {
        EXPECT_NEAR(EncodeFloatThroughGamma(v), std::pow(v, 1 / 2.2f), 2e-3f) << v;
        EXPECT_NEAR(DecodeFloatThroughGamma(v), std::pow(v, 2.2f), 2e-3f) << v;
    }
}

TEST(Gamma, InputsOutsideTheTableClampToItsEnds) {
    // Encode clamps 4 and infinity to 1 and -0.5 to 0; decode clamps 3 to 1.
    EXPECT_EQ(EncodeFloatThroughGamma(4.0f), 1.0f);
    EXPECT_EQ(EncodeFloatThroughGamma(-0.5f), 0.0f);
    EXPECT_EQ(EncodeFloatThroughGamma(INFINITY), 1.0f);
    EXPECT_EQ(DecodeFloatThroughGamma(3.0f), 1.0f);
}

TEST(Gamma, EncodesIntegerFormatsBeforeQuantising) {
    std::uint32_t memory = 0;
    PixelRegion region = Region(&memory, D3DFMT_A8R8G8B8, 1);
    region.srgb = 1;
    FloatPixel in{0.5f, 0, 1, 0.5f};
    Make(region)->EncodeRow(0, 0, &in);
    // Packed as A, R, G, B: alpha 0.5 * 255 + 0.5 = 128 (0x80) without gamma, red 186 (0xBA),
    // green 0, blue 1 staying 255 through gamma.
    EXPECT_EQ(memory, 0x80BA00FFu);  // 0.72974 * 255 = 186.08
}

// When both linked sides are sRGB the conversion is an exact square and square root: 0.5 decodes
// to 0.25 (not the table's 0.21764) and 0.25 encodes back to 0.5, while alpha 0.25 passes
// unchanged.
TEST(Gamma, BothSidesEncodedUseTheSquareAndTheRoot) {
    float source[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float dest[4] = {};
    PixelRegion from = Region(source, D3DFMT_A32B32G32R32F, 1);
    PixelRegion to = Region(dest, D3DFMT_A32B32G32R32F, 1);
    from.srgb = to.srgb = 1;
    CodecPtr src = Make(from), dst = Make(to);
    // LinkSource gives the destination codec its source, which switches on the exact form.
    ASSERT_EQ(LinkSource(dst.get(), src.get()), S_OK);
    FloatPixel p;
    src->DecodeRow(0, 0, &p);
    EXPECT_EQ(p.r, 0.25f);
    p = {0.25f, 0.25f, 0.25f, 0.25f};
    dst->EncodeRow(0, 0, &p);
    EXPECT_EQ(dest[0], 0.5f);
    EXPECT_EQ(dest[3], 0.25f);
}

// V8U8 drops the sRGB flag; L6V5U5 keeps it for its L field, which the table rows show is fed from
// alpha (0xFC00 decodes with a = 1).
TEST(Gamma, SignedFormatsKeepItOnlyOnTheLuminanceOfL6V5U5) {
    std::uint16_t memory = 0;
    PixelRegion region = Region(&memory, D3DFMT_V8U8, 1);
    region.srgb = 1;
    EXPECT_FALSE(Make(region)->srgb());
    region.format = D3DFMT_L6V5U5;
    CodecPtr l6 = Make(region);
    EXPECT_TRUE(l6->srgb());
    FloatPixel in{0.5f, 0.5f, 0, 0.5f};  // L = 0.72974 * 63 = 45.97 -> 46
    l6->EncodeRow(0, 0, &in);
    // U and V come from r and g without gamma: 0.5 * 15 + 0.5 = 8 in each 5-bit field, beside L =
    // 46 from alpha.
    EXPECT_EQ(memory, (46 << 10) | (8 << 5) | 8);
}

// ---- colour key ----

TEST(ColorKey, PixelsEqualToTheKeyBecomeTransparentBlack) {
    // The key is compared on all four channels: pixel 1 differs by one in green and pixel 2 only
    // in alpha, so both decode normally.
    std::uint32_t memory[3] = {0xFF00FF00, 0xFF00FE00, 0x7F00FF00};
    PixelRegion region = Region(memory, D3DFMT_A8R8G8B8, 3);
    region.colorKey = 0xFF00FF00;
    FloatPixel out[3];
    Make(region)->DecodeRow(0, 0, out);
    EXPECT_EQ(out[0].r, 0);
    EXPECT_EQ(out[0].g, 0);
    EXPECT_EQ(out[0].a, 0);
    EXPECT_EQ(out[1].g, 254 * (1.0f / 255));
    EXPECT_EQ(out[2].g, 1);
    EXPECT_EQ(out[2].a, 127 * (1.0f / 255));
}

// The key is compared after the format's own quantisation: a pixel stored
// from the key (by a codec without key or gamma) reads as keyed, gamma-encoded
// memory included.
TEST(ColorKey, MatchesThePixelStoredFromTheKey) {
    struct KeyCase {
        D3DFORMAT format;
        std::uint32_t key;
        bool srgb, dither;
    };
    const KeyCase cases[] = {
        {D3DFMT_R5G6B5, 0xFF123456, false, false},  {D3DFMT_R5G6B5, 0xFF123456, false, true},
        {D3DFMT_R5G6B5, 0xFF808080, true, false},   {D3DFMT_A4L4, 0x80406080, false, false},
        {D3DFMT_V8U8, 0xFF80FF00, false, false},    {D3DFMT_L6V5U5, 0x80FF8040, true, false},
        {D3DFMT_A16B16G16R16F, 0x40102030, true, false}, {D3DFMT_R3G3B2, 0x01000001, false, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << static_cast<std::uint32_t>(c.format) << " key " << std::hex
                                          << c.key);
        std::uint8_t memory[16] = {};
        PixelRegion plain = Region(memory, c.format, 2);
        const float s = 1.0f / 255;
        // Unpacks the 0xAARRGGBB key with 1/255 per byte; signed formats then map r, g, b to 2v -
        // 1 so the plain encode stores the key's bytes.
        FloatPixel key{((c.key >> 16) & 0xFF) * s, ((c.key >> 8) & 0xFF) * s, (c.key & 0xFF) * s, (c.key >> 24) * s};
        if (LookUpPixelFormat(c.format).kind == PixelKind::Signed)
            key = {key.r * 2 - 1, key.g * 2 - 1, key.b * 2 - 1, key.a};
        FloatPixel row[2] = {key, {0.1f, 0.9f, 0.2f, 1.0f}};
        // The plain codec, with no key, dither or gamma, stores the key through the format's own
        // quantisation; for R5G6B5 0xFF123456 the stored colour no longer equals 0x12/255 exactly,
        // yet the keyed read must still match.
        Make(plain)->EncodeRow(0, 0, row);

        // Same memory, read by a codec with the key and the case's dither and gamma settings.
        PixelRegion keyed = plain;
        keyed.colorKey = c.key;
        keyed.dither = c.dither;
        keyed.srgb = c.srgb;
        CodecPtr codec = Make(keyed);
        ASSERT_TRUE(codec);
        FloatPixel out[2];
        codec->DecodeRow(0, 0, out);
        EXPECT_EQ(out[0].r, 0);
        EXPECT_EQ(out[0].g, 0);
        EXPECT_EQ(out[0].b, 0);
        EXPECT_EQ(out[0].a, 0);
        // The second pixel has alpha 1, so its decoded alpha must stay non-zero, showing the key
        // matched only the first pixel.
        EXPECT_NE(out[1].a, 0);
    }
}

// With diffusion carrying error along the row, a keyed codec must encode the same bytes as an
// unkeyed one; a key whose quantisation error is large would show up here if it entered the
// carried error.
TEST(ColorKey, RoundTripLeavesTheDiffusionRowAlone) {
    std::vector<std::uint16_t> plainMemory(4), keyedMemory(4);
    PixelRegion plain = Region(plainMemory.data(), D3DFMT_R5G6B5, 4);
    plain.diffuse = 1;
    PixelRegion keyed = plain;
    keyed.bits = keyedMemory.data();
    keyed.colorKey = 0xFF0F0F0F;  // quantises with a large error
    CodecPtr a = Make(plain), b = Make(keyed);
    FloatPixel rowA[4] = {{0.3f, 0.3f, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 1}};
    FloatPixel rowB[4];
    std::memcpy(rowB, rowA, sizeof rowA);
    a->EncodeRow(0, 0, rowA);
    b->EncodeRow(0, 0, rowB);
    EXPECT_EQ(plainMemory, keyedMemory);
}

// ---- range conversion ----

TEST(RangeConversion, LinkedSourceRangeIsConvertedOnEncode) {
    struct RangeCase {
        D3DFORMAT source, dest;
        FloatPixel in;
        std::uint64_t packed;
    };
    const RangeCase cases[] = {
        // SignedXyz -> Unsigned: r, g, b to (v + 1) / 2, a copied.
        {D3DFMT_V8U8, D3DFMT_A8R8G8B8, {-1, 1, 0, 0.5f}, 0x8000FF80},
        // Unsigned -> Signed: all four to 2v - 1.
        {D3DFMT_A8R8G8B8, D3DFMT_Q8W8V8U8, {0, 1, 0.5f, 0.75f}, 0x40007F82},
        // Signed -> SignedXyz: a to (v + 1) / 2.
        {D3DFMT_Q8W8V8U8, D3DFMT_A2W10V10U10, {0.5f, -0.5f, 1, -1}, 0x1FFC0500},  // U 256, V -255, W 511, A 0
        {D3DFMT_Q8W8V8U8, D3DFMT_A2W10V10U10, {0, 0, 0, 1}, 0xC0000000},
        // Float -> Unsigned: clamped.
        {D3DFMT_A32B32G32R32F, D3DFMT_A8L8, {7, 7, 7, -2}, 0x00FF},
        // Unsigned -> Float: no conversion.
        {D3DFMT_A8R8G8B8, D3DFMT_R32F, {0.25f, 0, 0, 0}, 0x3E800000},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<std::uint32_t>(c.source) << " -> "
                                          << static_cast<std::uint32_t>(c.dest));
        std::uint8_t src[16] = {}, dst[16] = {};
        // Each codec covers one pixel of its own buffer; only the destination is written.
        CodecPtr from = Make(Region(src, c.source, 1));
        CodecPtr to = Make(Region(dst, c.dest, 1));
        // The conversion depends on the source codec's range and applies on encode: V8U8 to
        // A8R8G8B8 turns (-1, 1, 0) into 0, 1, 0.5, stored 0x00, 0xFF, 0x80, with alpha 0.5 copied
        // as 0x80. A8R8G8B8 to Q8W8V8U8 turns 0 into -1, which truncates to -126 and stores 0x82.
        ASSERT_EQ(LinkSource(to.get(), from.get()), S_OK);
        FloatPixel in = c.in;
        to->EncodeRow(0, 0, &in);
        EXPECT_EQ(Read(dst, BytesPerPixel(c.dest)), c.packed);
    }
}

TEST(RangeConversion, LinkSourceChecksItsArguments) {
    std::uint32_t memory = 0;
    CodecPtr codec = Make(Region(&memory, D3DFMT_A8R8G8B8, 1));
    // A null destination or a null source returns D3DERR_INVALIDCALL.
    EXPECT_EQ(LinkSource(codec.get(), nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(LinkSource(nullptr, codec.get()), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace qv

// Writes BMP files: 24-bit and 32-bit pixels, bottom row first, rows padded
// to four bytes. Pictures with alpha carry a version 4 information header
// whose masks include the alpha byte, so readers keep the alpha.
#include <cstdint>
#include <vector>

#include "image/image_writers.h"

namespace qv {
namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;   // BITMAPINFOHEADER
constexpr std::uint32_t kV4HeaderBytes = 108;    // BITMAPV4HEADER
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kSrgbColourSpace = MakeFourCC('B', 'G', 'R', 's');  // "sRGB" as the field reads
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

struct BmpLayout {
    D3DFORMAT format;
    std::uint16_t bits;
    bool alpha;  // written with the version 4 header and an alpha mask
};

constexpr BmpLayout kLayouts[] = {
    {D3DFMT_R8G8B8, 24, false},
    {D3DFMT_X8R8G8B8, 32, false},
    {D3DFMT_A8R8G8B8, 32, true},
};

const BmpLayout* FindLayout(D3DFORMAT format) {
    for (const BmpLayout& layout : kLayouts)
        if (layout.format == format) return &layout;
    return nullptr;
}

}  // namespace

bool BmpHoldsFormat(D3DFORMAT format) { return FindLayout(format) != nullptr; }

HRESULT WriteBmpImage(const DecodedImage& image, std::vector<std::uint8_t>* out) {
    const BmpLayout* layout = FindLayout(image.format);
    if (layout == nullptr || image.pixels == nullptr || image.width == 0 || image.height == 0 || image.depth > 1 ||
        image.nextFace != nullptr || image.width > INT32_MAX || image.height > INT32_MAX)
        return D3DERR_INVALIDCALL;
    const std::uint64_t pixelBytes = std::uint64_t{image.width} * (layout->bits / 8u);
    if (image.rowPitch < pixelBytes) return D3DERR_INVALIDCALL;
    const std::uint64_t storedRowBytes = (pixelBytes + 3) / 4 * 4;
    const std::uint32_t headerBytes = layout->alpha ? kV4HeaderBytes : kInfoHeaderBytes;
    const std::uint64_t offset = kFileHeaderBytes + headerBytes;
    const std::uint64_t total = offset + storedRowBytes * image.height;
    if (total > kMaxFileBytes) return D3DERR_INVALIDCALL;
    if (!ResizeOutput(out, static_cast<std::size_t>(total))) return E_OUTOFMEMORY;

    ByteWriter writer(out);
    writer.Put("BM", 2);
    writer.PutU32(static_cast<std::uint32_t>(total));
    writer.PutU32(0);
    writer.PutU32(static_cast<std::uint32_t>(offset));
    writer.PutU32(headerBytes);
    writer.PutU32(image.width);
    writer.PutU32(image.height);  // positive: bottom row first
    writer.PutU16(1);
    writer.PutU16(layout->bits);
    writer.PutU32(layout->alpha ? kBiBitfields : kBiRgb);
    writer.PutU32(static_cast<std::uint32_t>(storedRowBytes * image.height));
    writer.PutU32(kPixelsPerMetre);
    writer.PutU32(kPixelsPerMetre);
    writer.PutU32(0);
    writer.PutU32(0);
    if (layout->alpha) {
        writer.PutU32(0xFF0000);
        writer.PutU32(0xFF00);
        writer.PutU32(0xFF);
        writer.PutU32(0xFF000000);
        writer.PutU32(kSrgbColourSpace);
        writer.Zeros(36 + 12);  // end points and gamma: unused with sRGB
    }
    const auto* bytes = static_cast<const std::uint8_t*>(image.pixels);
    const bool unusedFourthByte = layout->bits == 32 && !layout->alpha;
    for (std::uint32_t y = image.height; y-- > 0;) {
        const std::size_t start = writer.Offset();
        writer.Put(bytes + std::uint64_t{y} * image.rowPitch, static_cast<std::size_t>(pixelBytes));
        writer.Zeros(static_cast<std::size_t>(storedRowBytes - pixelBytes));
        // The X byte is written as 0, so no reader takes it for alpha.
        if (unusedFourthByte)
            for (std::size_t x = 3; x < pixelBytes; x += 4) (*out)[start + x] = 0;
    }
    return writer.Offset() == out->size() ? S_OK : E_FAIL;
}

}  // namespace qv

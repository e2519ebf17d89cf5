// The decoded picture of an image file, the file's description, and the
// dispatch that picks a reader by content.
#pragma once

#include <cstdint>

#include "quorvane/pixel/pixel_box.h"
#include "quorvane/platform/d3d9_types.h"
#include "quorvane/platform/win_types.h"

namespace qv {

// Malformed or unrecognised image data.
inline constexpr HRESULT QVERR_INVALIDDATA = MakeResultCode(0x88760B59u);

enum class ImageFileFormat : std::uint32_t {
    Bmp = 0,
    Jpg = 1,
    Tga = 2,
    Png = 3,
    Dds = 4,
    Ppm = 5,
    Dib = 6,
    Hdr = 7,
    Pfm = 8,
};

// The part of a decoded picture to transfer.
using ImageBox = PixelBox;

// One image, mip level, cube face or array element. Chained records
// (nextLevel, nextFace, nextElement) are heap objects owned by the record
// pointing to them.
//
// A DDS texture array is a chain of elements: the first record is element 0
// (with its own levels and faces), and nextElement leads from the first
// record of one element to the first record of the next. Only those first
// records carry nextElement. Loading into one surface takes element 0.
struct DecodedImage {
    DecodedImage() = default;
    ~DecodedImage();
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    // Frees owned memory and chains and returns the record to its empty state.
    void Release();

    D3DFORMAT format = D3DFMT_UNKNOWN;
    void* pixels = nullptr;          // top row of the first slice
    PALETTEENTRY* palette = nullptr; // 256 entries for P8 and A8P8
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    ImageBox sourceBox{};
    std::uint32_t rowPitch = 0;      // for DXT: per row of 4 x 4 blocks
    std::uint32_t slicePitch = 0;
    bool ownsPixels = false;         // pixels allocated with operator new[] (std::uint8_t)
    bool ownsPalette = false;        // palette allocated with new PALETTEENTRY[256]
    bool decodePixels = false;
    bool srgb = false;               // the pixels are sRGB encoded, as the file says
    D3DRESOURCETYPE resourceType = D3DRTYPE_TEXTURE;
    ImageFileFormat fileFormat = ImageFileFormat::Bmp;
    DecodedImage* nextLevel = nullptr;
    DecodedImage* nextFace = nullptr;
    DecodedImage* nextElement = nullptr;
};

struct ImageInfo {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t depth;
    std::uint32_t mipLevels;
    D3DFORMAT format;
    D3DRESOURCETYPE resourceType;
    ImageFileFormat fileFormat;
    std::uint32_t arraySize;  // array elements (1 plus the records along nextElement)
    bool srgb;                // the file marks its pixels as sRGB encoded
};

// Maps the internal 16-bit formats to the nearest Direct3D format.
D3DFORMAT ClosestExternalFormat(D3DFORMAT format);

// Decodes the file image `data` (`size` bytes) into `image`, which must be
// freshly constructed. `info` may be null. S_OK, D3DERR_INVALIDCALL for no
// data, E_OUTOFMEMORY when memory runs out, QVERR_INVALIDDATA when no reader
// accepts the bytes (the first reader that recognises them and refuses them
// ends the search). No exception leaves it.
HRESULT DecodeImageFile(DecodedImage* image, const void* data, std::uint32_t size,
                        ImageInfo* info, bool decodePixels);

// The most pixel memory one decode may hold, which also bounds what one load
// holds at its peak (the picture with the transfer's working memory may pass
// it by 32 MiB at most); a larger picture or load is refused as too large. 0 restores the default: the
// registry value "QuorvaneMaxImageMegabytes" (in megabytes), else 1 GiB.
// Safe from any thread; a decode already running keeps the limit it read.
void SetDecodedSizeLimit(std::uint64_t bytes);
// The limit in force now, in bytes.
std::uint64_t GetDecodedSizeLimit();

}  // namespace qv

// DirectDraw Surface files: 2D textures, cube maps, volumes and arrays of
// textures or cube maps, with any number of mip levels. The pixel format is
// either described in the header (masks or a FourCC, the legacy records of
// image/dds_format_table.h) or, when the FourCC is "DX10", given as a DXGI
// format number in a second, extended header (image/dds_dxgi_table.h), which
// also says whether the texture is an array, a cube map or a volume.
//
// Nothing is copied or converted: every record points into the file image.
// The reader's work is to recognise the pixel format, size every level, face
// and element, check that all of it fits in the data and chain one record
// per level, face and element.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "image/byte_cursor.h"
#include "image/dds_dxgi_table.h"
#include "image/dds_format_table.h"
#include "image/load_error_internal.h"
#include "image/readers.h"
#include "platform/d3d9/formats.h"
#include "quorvane/pixel/pixel_format.h"

namespace qv {
namespace {

constexpr std::uint32_t kHeaderSize = 128;
constexpr std::uint32_t kPaletteBytes = 1024;
constexpr std::uint32_t kDepthFlag = 0x800000;  // DDSD_DEPTH
constexpr std::uint32_t kAllFaces = 0xFC00;     // DDSCAPS2_CUBEMAP_POSITIVEX .. NEGATIVEZ
// Levels per face. A 32-bit size reaches 1 x 1 within 33 levels; counts
// beyond this are forged, and each level is a record in a chain that is
// released recursively.
constexpr std::uint32_t kMaxLevels = 64;
// Array elements: as many as Direct3D's largest texture arrays hold. Each
// element is a record (with its levels and faces), so a forged count could
// otherwise make millions of them from a small file.
constexpr std::uint32_t kMaxElements = 2048;
constexpr std::uint32_t kExtendedHeaderSize = 20;
constexpr std::uint32_t kCubeMiscFlag = 0x4;  // D3D10_RESOURCE_MISC_TEXTURECUBE
// Resource dimensions of the extended header.
constexpr std::uint32_t kDimension1D = 2, kDimension2D = 3, kDimension3D = 4;

// Pixel format flags: those of the records, and the stencil flag, which
// only matters for matching.
using dds::kAlpha;
using dds::kAlphaPixels;
using dds::kBumpDuDv;
using dds::kBumpLuminance;
using dds::kFourCC;
using dds::kLuminance;
using dds::kPaletteIndexed8;
using dds::kRgb;
using dds::kZBuffer;
constexpr std::uint32_t kStencilBuffer = 0x4000;

struct DdsPixelFormat {
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t fourCC;
    std::uint32_t bitCount;
    std::uint32_t masks[4];  // red (luminance, U), green (V, z), blue, alpha
};

// The records files are matched by, tried in order; the first that matches
// wins. They are the records our files are written with, except that
// A2B10G10R10 and A2R10G10B10 trade masks: files have long carried those two
// formats that way round (red mask 0x3FF00000 for A2B10G10R10), and they are
// read with that pairing.
// The FourCCs other tools write for the one- and two-channel block formats
// come last.
constexpr std::size_t kMatchRowCount = dds::kPixelFormatRecordCount + dds::kFourCCAliasCount;
constexpr std::array<dds::PixelFormatRecord, kMatchRowCount> MatchRecords() {
    std::array<dds::PixelFormatRecord, kMatchRowCount> records{};
    for (std::size_t i = 0; i < dds::kPixelFormatRecordCount; ++i) {
        records[i] = dds::kPixelFormatRecords[i];
        if (records[i].format == D3DFMT_A2B10G10R10) records[i].format = D3DFMT_A2R10G10B10;
        else if (records[i].format == D3DFMT_A2R10G10B10) records[i].format = D3DFMT_A2B10G10R10;
    }
    for (std::size_t i = 0; i < dds::kFourCCAliasCount; ++i)
        records[dds::kPixelFormatRecordCount + i] = {dds::kFourCCAliases[i].format, kFourCC,
                                                     dds::kFourCCAliases[i].fourCC, 0, 0, 0, 0, 0};
    return records;
}
constexpr auto kFormatRows = MatchRecords();

// Which fields a flag makes significant.
constexpr std::uint32_t kBitCountFlags =
    kAlpha | kPaletteIndexed8 | kRgb | kZBuffer | kStencilBuffer | kBumpLuminance | kBumpDuDv;
constexpr std::uint32_t kRedFlags = kRgb | kStencilBuffer | kLuminance | kBumpLuminance | kBumpDuDv;
constexpr std::uint32_t kGreenFlags = kRgb | kZBuffer | kStencilBuffer | kBumpLuminance | kBumpDuDv;
constexpr std::uint32_t kBlueFlags = kRgb | kStencilBuffer | kBumpLuminance | kBumpDuDv;
constexpr std::uint32_t kAlphaFlags = kAlphaPixels | kAlpha | kBumpDuDv;

D3DFORMAT MatchFormat(const DdsPixelFormat& pf) {
    if (pf.size != 32) return D3DFMT_UNKNOWN;
    // With a FourCC, the code alone says what the pixels are.
    const std::uint32_t flags = (pf.flags & kFourCC) != 0 ? kFourCC : pf.flags;
    for (const dds::PixelFormatRecord& row : kFormatRows) {
        if (flags != row.flags) continue;
        if ((flags & kFourCC) != 0 && pf.fourCC != row.fourCC) continue;
        if ((flags & kBitCountFlags) != 0 && pf.bitCount != row.bitCount) continue;
        if ((flags & kRedFlags) != 0 && pf.masks[0] != row.red) continue;
        if ((flags & kGreenFlags) != 0 && pf.masks[1] != row.green) continue;
        if ((flags & kBlueFlags) != 0 && pf.masks[2] != row.blue) continue;
        if ((flags & kAlphaFlags) != 0 && pf.masks[3] != row.alpha) continue;
        return row.format;
    }
    return D3DFMT_UNKNOWN;
}

// Row and slice pitch of one tightly packed level; false when they leave 32
// bits.
bool LevelPitches(const platform::FormatLayout& layout, std::uint32_t width, std::uint32_t height,
                  std::uint32_t* rowPitch, std::uint32_t* slicePitch) {
    const std::uint64_t row = platform::RowPitch(layout, width);
    std::uint64_t slice = 0;
    if (!platform::LevelBytes(layout, width, height, &slice) || row > UINT32_MAX || slice > UINT32_MAX) return false;
    *rowPitch = static_cast<std::uint32_t>(row);
    *slicePitch = static_cast<std::uint32_t>(slice);
    return true;
}

std::uint32_t Halve(std::uint32_t value) { return value > 1 ? value / 2 : 1; }

// What the headers say the file holds.
struct Texture {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool srgb = false;
    bool volume = false;
    std::uint32_t width = 0, height = 0, depth = 1;
    std::uint32_t levels = 1;    // per face
    std::uint32_t faces = 1;     // 1 or 6
    std::uint32_t elements = 1;  // array elements
};

// A FourCC as the refusal shows it: its letters when they are printable,
// else its number.
void DescribeFourCC(std::uint32_t code, char (&text)[64]) {
    char letters[5] = {};
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        letters[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
        printable = printable && letters[i] >= 0x20 && letters[i] < 0x7F;
    }
    if (printable) std::snprintf(text, sizeof(text), "FourCC \"%s\" not supported", letters);
    else std::snprintf(text, sizeof(text), "FourCC %u not supported", code);
}

// The legacy header: pixel format by masks or FourCC, six face bits for a
// cube map, DDSD_DEPTH for a volume.
HRESULT ReadLegacyTexture(const std::uint8_t* data, Texture* texture) {
    auto field = [data](std::uint32_t offset) { return ByteCursor::LoadU32(data + offset); };
    texture->volume = (field(8) & kDepthFlag) != 0;
    texture->depth = texture->volume && field(24) != 0 ? field(24) : 1;
    // Six face bits make a cube map; some but not all is a partial cube map,
    // which is not read.
    const std::uint32_t faceBits = field(112) & kAllFaces;
    if (faceBits != 0 && faceBits != kAllFaces)
        return RefuseImage(LoadErrorCause::UnsupportedVariant, "a cube map without all six faces");
    texture->faces = faceBits == kAllFaces ? 6 : 1;

    const DdsPixelFormat pf = {field(76), field(80), field(84), field(88),
                               {field(92), field(96), field(100), field(104)}};
    texture->format = MatchFormat(pf);
    // Some writers put the luminance mask of an 8-bit file in the high byte
    // of the word; with eight bits and the luminance flag alone the pixels
    // can only be L8, whatever the mask says.
    if (texture->format == D3DFMT_UNKNOWN && pf.size == 32 && pf.flags == kLuminance && pf.bitCount == 8)
        texture->format = D3DFMT_L8;
    if (texture->format == D3DFMT_UNKNOWN) {
        if (pf.size == 32 && (pf.flags & kFourCC) != 0) {
            char text[64];
            DescribeFourCC(pf.fourCC, text);
            return RefuseImage(LoadErrorCause::UnsupportedVariant, text);
        }
        return RefuseImage(LoadErrorCause::UnsupportedVariant, "an unknown pixel format");
    }
    return S_OK;
}

// The extended header after the first: a DXGI format number, the resource
// dimension, the cube flag, the array size and the alpha mode.
HRESULT ReadExtendedTexture(const std::uint8_t* data, std::uint32_t size, Texture* texture) {
    if (size < kHeaderSize + kExtendedHeaderSize)
        return RefuseImage(LoadErrorCause::Truncated, "the extended header is cut off");
    auto field = [data](std::uint32_t offset) { return ByteCursor::LoadU32(data + offset); };
    const std::uint32_t dxgi = field(128);
    std::uint32_t dimension = field(132);
    const std::uint32_t misc = field(136);
    const std::uint32_t arraySize = field(140);
    const std::uint32_t alphaMode = field(144) & 0x7;
    char text[64];

    const dds::DxgiRecord* record = dds::FindDxgiRecordToRead(dxgi, alphaMode);
    if (record == nullptr) {
        std::snprintf(text, sizeof(text), "DXGI format %u not supported", dxgi);
        return RefuseImage(LoadErrorCause::UnsupportedVariant, text);
    }
    texture->format = record->format;
    texture->srgb = record->srgb;
    // Some writers leave the resource dimension and the array size 0: with
    // no depth in the first header, that is one 2D texture.
    const bool legacyDepth = (field(8) & kDepthFlag) != 0 && field(24) > 1;
    if (dimension == 0 && arraySize == 0 && !legacyDepth) dimension = kDimension2D;
    if (dimension != kDimension1D && dimension != kDimension2D && dimension != kDimension3D) {
        std::snprintf(text, sizeof(text), "resource dimension %u is none of 1D, 2D and 3D", dimension);
        return RefuseImage(LoadErrorCause::BadHeader, text);
    }
    const bool cube = (misc & kCubeMiscFlag) != 0;
    texture->volume = dimension == kDimension3D;
    texture->faces = cube ? 6 : 1;
    // An array size of 0 counts as 1, as a mip count of 0 does.
    texture->elements = arraySize != 0 ? arraySize : 1;
    if (texture->volume && (cube || texture->elements > 1))
        return RefuseImage(LoadErrorCause::BadHeader, "a volume cannot be a cube map or an array");
    if (cube && dimension != kDimension2D) return RefuseImage(LoadErrorCause::BadHeader, "a cube map that is not 2D");
    if (texture->elements > kMaxElements) {
        std::snprintf(text, sizeof(text), "an array of %u elements (at most %u are read)", texture->elements,
                      kMaxElements);
        return RefuseImage(LoadErrorCause::UnsupportedVariant, text);
    }
    texture->depth = texture->volume && field(24) != 0 ? field(24) : 1;
    return S_OK;
}

// Bytes of every level of one face; false when the sum leaves 32 bits.
bool FaceBytes(const platform::FormatLayout& layout, const Texture& texture, std::uint32_t* bytes) {
    std::uint32_t width = texture.width, height = texture.height, depth = texture.depth;
    std::uint32_t total = 0;
    for (std::uint32_t level = 0; level < texture.levels; ++level) {
        std::uint32_t rowPitch = 0, slicePitch = 0, levelBytes = 0;
        if (!LevelPitches(layout, width, height, &rowPitch, &slicePitch) ||
            !CheckedMultiply(slicePitch, depth, &levelBytes) || !CheckedAdd(total, levelBytes, &total))
            return false;
        width = Halve(width);
        height = Halve(height);
        depth = Halve(depth);
    }
    *bytes = total;
    return true;
}

}  // namespace

HRESULT ReadDdsImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size) {
    if (data == nullptr || size < 4 || ByteCursor::LoadU32(data) != MakeFourCC('D', 'D', 'S', ' ')) return E_FAIL;
    if (size < kHeaderSize) return RefuseImage(LoadErrorCause::Truncated, "the header is cut off");
    auto field = [data](std::uint32_t offset) { return ByteCursor::LoadU32(data + offset); };

    Texture texture;
    texture.height = field(12);
    texture.width = field(16);
    texture.levels = field(28) != 0 ? field(28) : 1;
    if (texture.levels > kMaxLevels)
        return RefuseImage(LoadErrorCause::BadHeader, "more mip levels than any size has");
    image->width = texture.width;
    image->height = texture.height;
    image->depth = 1;
    // An empty top level would make every level empty: a forged level count
    // could then chain records without end.
    if (texture.width == 0 || texture.height == 0)
        return RefuseImage(LoadErrorCause::BadHeader, "the width or height is zero");

    const bool extended = field(76) == 32 && (field(80) & kFourCC) != 0 && field(84) == dds::kExtendedHeaderFourCC;
    const HRESULT described = extended ? ReadExtendedTexture(data, size, &texture) : ReadLegacyTexture(data, &texture);
    if (FAILED(described)) return described;
    image->depth = texture.depth;
    const PixelFormatInfo& info = LookUpPixelFormat(texture.format);
    const platform::FormatLayout* layout = platform::FindFormatLayout(texture.format);
    if (layout == nullptr) return RefuseImage(LoadErrorCause::UnsupportedVariant, "an unknown pixel format");
    image->resourceType = texture.volume ? D3DRTYPE_VOLUMETEXTURE
                          : texture.faces == 6 ? D3DRTYPE_CUBETEXTURE
                                               : D3DRTYPE_TEXTURE;

    ByteCursor cursor(data, size);
    cursor.Skip(extended ? kHeaderSize + kExtendedHeaderSize : kHeaderSize);
    PALETTEENTRY* palette = nullptr;
    if (info.kind == PixelKind::Palette) {
        const std::uint8_t* entries = cursor.Take(kPaletteBytes);
        if (entries == nullptr) return RefuseImage(LoadErrorCause::Truncated, "the palette is cut off");
        palette = reinterpret_cast<PALETTEENTRY*>(const_cast<std::uint8_t*>(entries));
    }

    // The whole texture must fit before any record is made: levels x faces x
    // elements, each product checked.
    std::uint32_t faceBytes = 0, totalBytes = 0;
    if (!FaceBytes(*layout, texture, &faceBytes) ||
        !CheckedMultiply(faceBytes, texture.faces, texture.elements, &totalBytes))
        return RefuseImage(LoadErrorCause::TooLarge, "the texture's size does not fit in 32 bits");
    if (!cursor.Has(totalBytes)) return RefuseImage(LoadErrorCause::Truncated, "the data ends before the last level");

    constexpr const char* kNoRecord = "no memory for a level record";
    DecodedImage* elementRecord = image;
    for (std::uint32_t element = 0; element < texture.elements; ++element) {
        if (element > 0) {
            elementRecord->nextElement = new (std::nothrow) DecodedImage;
            if (elementRecord->nextElement == nullptr) return RefuseImage(LoadErrorCause::OutOfMemory, kNoRecord);
            elementRecord = elementRecord->nextElement;
        }
        DecodedImage* faceRecord = elementRecord;
        for (std::uint32_t face = 0; face < texture.faces; ++face) {
            std::uint32_t width = texture.width;
            std::uint32_t height = texture.height;
            std::uint32_t depth = texture.depth;
            DecodedImage* record = nullptr;
            for (std::uint32_t level = 0; level < texture.levels; ++level) {
                if (level == 0) {
                    if (face > 0) {
                        faceRecord->nextFace = new (std::nothrow) DecodedImage;
                        if (faceRecord->nextFace == nullptr)
                            return RefuseImage(LoadErrorCause::OutOfMemory, kNoRecord);
                        faceRecord = faceRecord->nextFace;
                    }
                    record = faceRecord;
                } else {
                    record->nextLevel = new (std::nothrow) DecodedImage;
                    if (record->nextLevel == nullptr) return RefuseImage(LoadErrorCause::OutOfMemory, kNoRecord);
                    record = record->nextLevel;
                }
                // Sizes were checked with the total above.
                std::uint32_t rowPitch = 0;
                std::uint32_t slicePitch = 0;
                LevelPitches(*layout, width, height, &rowPitch, &slicePitch);
                record->format = texture.format;
                record->srgb = texture.srgb;
                record->width = width;
                record->height = height;
                record->depth = depth;
                record->rowPitch = rowPitch;
                record->slicePitch = slicePitch;
                record->palette = palette;
                record->ownsPalette = false;
                record->ownsPixels = false;
                record->decodePixels = image->decodePixels;
                record->resourceType = image->resourceType;
                record->fileFormat = image->fileFormat;
                const std::uint8_t* bytes = cursor.Take(slicePitch * depth);
                if (bytes == nullptr)
                    return RefuseImage(LoadErrorCause::Truncated, "the data ends before the last level");
                record->pixels = const_cast<std::uint8_t*>(bytes);
                width = Halve(width);
                height = Halve(height);
                depth = Halve(depth);
            }
        }
    }
    return S_OK;
}

}  // namespace qv

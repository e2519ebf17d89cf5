// Writes DirectDraw Surface files: 2D textures, cube maps, volumes and
// arrays of textures or cube maps with their mip chains, in every pixel
// format of the legacy record table or the DXGI table.
//
// The record chain is the one the reader builds: level 0 of face 0 of
// element 0 first, further levels along nextLevel, further faces along
// nextFace, further array elements along nextElement. The file stores
// element 0's face 0 level 0, face 0 level 1, ... then face 1, ..., then
// element 1, each level's slices one after another, rows packed without
// padding.
//
// Which header: the legacy one (masks or a FourCC) wherever it can say what
// the file holds, since every DDS reader takes it; the extended one ("DX10"
// and a DXGI format number) for arrays, sRGB pictures and formats the legacy
// header has no code for (BC4S, BC5S, BC6H, BC6S, BC7), and for any format
// with a DXGI number when the caller asks. BC4S and BC5S have FourCCs of
// their own that some tools write ("BC4S", "BC5S"), and we read them, but we
// write DXGI numbers: the FourCCs are a convention only some readers follow,
// while every reader that takes signed BC4/BC5 at all knows their DXGI
// numbers, and no Direct3D 9 reader could use the file either way.
#include <cstdint>
#include <vector>

#include "image/dds_dxgi_table.h"
#include "image/dds_format_table.h"
#include "image/dds_writer.h"
#include "image/image_writers.h"
#include "platform/d3d9/formats.h"

namespace qv {
namespace {

constexpr std::uint32_t kMagic = MakeFourCC('D', 'D', 'S', ' ');
constexpr std::uint32_t kHeaderBytes = 124;       // after the magic
constexpr std::uint32_t kPixelFormatBytes = 32;
constexpr std::uint32_t kExtendedHeaderBytes = 20;
constexpr std::uint32_t kPaletteBytes = 1024;
constexpr std::uint32_t kMaxLevels = 64;          // what the reader accepts
constexpr std::uint32_t kMaxElements = 2048;      // what the reader accepts

// Header flags (DDSD_*), caps (DDSCAPS_*) and caps 2 (DDSCAPS2_*).
constexpr std::uint32_t kHeaderCaps = 0x1, kHeaderHeight = 0x2, kHeaderWidth = 0x4, kHeaderPitch = 0x8;
constexpr std::uint32_t kHeaderPixelFormat = 0x1000, kHeaderMipCount = 0x20000, kHeaderLinearSize = 0x80000;
constexpr std::uint32_t kHeaderDepth = 0x800000;
constexpr std::uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
constexpr std::uint32_t kCaps2CubeMap = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;
// The extended header's resource dimensions and cube flag.
constexpr std::uint32_t kDimension2D = 3, kDimension3D = 4, kMiscCube = 0x4;

std::uint32_t Halve(std::uint32_t value) { return value > 1 ? value / 2 : 1; }

// Bytes and memory rows of one slice of a `width` x `height` level.
struct LevelRows {
    std::uint64_t rowBytes;
    std::uint32_t rows;
};

LevelRows RowsOf(const platform::FormatLayout& layout, std::uint32_t width, std::uint32_t height) {
    return {platform::RowPitch(layout, width), platform::MemoryRows(layout, height)};
}

// The source slice pitch of a record: its own, or rows packed at rowPitch.
std::uint64_t SourceSlicePitch(const DecodedImage& level, const LevelRows& rows) {
    return level.slicePitch != 0 ? level.slicePitch : std::uint64_t{level.rowPitch} * rows.rows;
}

// Checks one level against the size it must have; adds its bytes to `total`.
bool CheckLevel(const DecodedImage& level, const platform::FormatLayout& layout, std::uint32_t width,
                std::uint32_t height, std::uint32_t depth, std::uint64_t* total) {
    if (level.format != layout.format || level.pixels == nullptr || level.width != width ||
        level.height != height || level.depth != depth)
        return false;
    const LevelRows rows = RowsOf(layout, width, height);
    if (level.rowPitch < rows.rowBytes) return false;
    if (depth > 1 && SourceSlicePitch(level, rows) < std::uint64_t{level.rowPitch} * (rows.rows - 1) + rows.rowBytes)
        return false;
    *total += rows.rowBytes * rows.rows * depth;
    return *total <= kMaxFileBytes;
}

void CopyLevel(const DecodedImage& level, const platform::FormatLayout& layout, ByteWriter* writer) {
    const LevelRows rows = RowsOf(layout, level.width, level.height);
    const std::uint64_t slicePitch = SourceSlicePitch(level, rows);
    const auto* bytes = static_cast<const std::uint8_t*>(level.pixels);
    for (std::uint32_t z = 0; z < level.depth; ++z)
        for (std::uint32_t r = 0; r < rows.rows; ++r)
            writer->Put(bytes + z * slicePitch + std::uint64_t{r} * level.rowPitch, rows.rowBytes);
}

}  // namespace

bool DdsHoldsFormat(D3DFORMAT format) {
    return dds::FindPixelFormatRecord(format) != nullptr || dds::FindDxgiRecordToWrite(format, false) != nullptr;
}

bool DdsHoldsSrgbFormat(D3DFORMAT format) { return dds::FindDxgiRecordToWrite(format, true) != nullptr; }

HRESULT WriteDdsImage(const DecodedImage& image, std::vector<std::uint8_t>* out) {
    return WriteDdsImage(image, false, out);
}

HRESULT WriteDdsImage(const DecodedImage& image, bool extendedHeader, std::vector<std::uint8_t>* out) {
    const dds::PixelFormatRecord* legacy = dds::FindPixelFormatRecord(image.format);
    const dds::DxgiRecord* dxgi = dds::FindDxgiRecordToWrite(image.format, image.srgb);
    const platform::FormatLayout* layout = platform::FindFormatLayout(image.format);
    if ((legacy == nullptr && dxgi == nullptr) || layout == nullptr || image.width == 0 || image.height == 0 ||
        image.depth == 0)
        return D3DERR_INVALIDCALL;
    const bool palettized = image.format == D3DFMT_P8 || image.format == D3DFMT_A8P8;
    if (palettized && image.palette == nullptr) return D3DERR_INVALIDCALL;

    std::uint32_t levels = 0;
    for (const DecodedImage* level = &image; level != nullptr; level = level->nextLevel) ++levels;
    std::uint32_t faces = 0;
    for (const DecodedImage* face = &image; face != nullptr; face = face->nextFace) ++faces;
    std::uint32_t elements = 0;
    for (const DecodedImage* element = &image; element != nullptr && elements <= kMaxElements;
         element = element->nextElement)
        ++elements;
    const bool volume = image.resourceType == D3DRTYPE_VOLUMETEXTURE || image.depth > 1;
    if (levels > kMaxLevels || (faces != 1 && faces != 6) || (volume && faces != 1) || elements > kMaxElements ||
        (volume && elements > 1))
        return D3DERR_INVALIDCALL;

    // Arrays and sRGB pictures need the extended header, and so do formats
    // the legacy header cannot name; a picture it cannot hold is refused
    // rather than written without what makes it so.
    const bool needsExtended = elements > 1 || image.srgb || legacy == nullptr;
    const bool extended = needsExtended || (extendedHeader && dxgi != nullptr);
    if (extended && dxgi == nullptr) return D3DERR_INVALIDCALL;

    // Every element has the same faces, and every face the same chain of
    // halving levels.
    std::uint64_t total = 4 + kHeaderBytes + (extended ? kExtendedHeaderBytes : 0) + (palettized ? kPaletteBytes : 0);
    for (const DecodedImage* element = &image; element != nullptr; element = element->nextElement) {
        std::uint32_t faceCount = 0;
        for (const DecodedImage* face = element; face != nullptr; face = face->nextFace, ++faceCount) {
            if (faceCount == faces || (face != element && face->nextElement != nullptr)) return D3DERR_INVALIDCALL;
            std::uint32_t width = image.width, height = image.height, depth = image.depth;
            std::uint32_t count = 0;
            for (const DecodedImage* level = face; level != nullptr; level = level->nextLevel, ++count) {
                if (count == levels || (level != face && level->nextElement != nullptr) ||
                    !CheckLevel(*level, *layout, width, height, depth, &total))
                    return D3DERR_INVALIDCALL;
                width = Halve(width);
                height = Halve(height);
                depth = Halve(depth);
            }
            if (count != levels) return D3DERR_INVALIDCALL;
        }
        if (faceCount != faces) return D3DERR_INVALIDCALL;
    }
    if (!ResizeOutput(out, static_cast<std::size_t>(total))) return E_OUTOFMEMORY;

    const LevelRows top = RowsOf(*layout, image.width, image.height);
    const bool blocks = platform::IsBlockFormat(image.format);
    std::uint32_t flags = kHeaderCaps | kHeaderHeight | kHeaderWidth | kHeaderPixelFormat;
    flags |= blocks ? kHeaderLinearSize : kHeaderPitch;
    if (levels > 1) flags |= kHeaderMipCount;
    if (volume) flags |= kHeaderDepth;
    std::uint32_t caps = kCapsTexture;
    if (levels > 1 || faces > 1 || volume || elements > 1) caps |= kCapsComplex;
    if (levels > 1) caps |= kCapsMipMap;
    std::uint32_t caps2 = 0;
    if (faces == 6) caps2 |= kCaps2CubeMap | kCaps2AllFaces;
    if (volume) caps2 |= kCaps2Volume;

    ByteWriter writer(out);
    writer.PutU32(kMagic);
    writer.PutU32(kHeaderBytes);
    writer.PutU32(flags);
    writer.PutU32(image.height);
    writer.PutU32(image.width);
    // Pitch of a top-level row, or for blocks the bytes of the top level.
    writer.PutU32(static_cast<std::uint32_t>(blocks ? top.rowBytes * top.rows : top.rowBytes));
    writer.PutU32(volume ? image.depth : 0);
    writer.PutU32(levels);
    writer.Zeros(44);
    writer.PutU32(kPixelFormatBytes);
    if (extended) {
        writer.PutU32(dds::kFourCC);
        writer.PutU32(dds::kExtendedHeaderFourCC);
        writer.Zeros(20);  // bit count and masks
    } else {
        writer.PutU32(legacy->flags);
        writer.PutU32(legacy->fourCC);
        writer.PutU32(legacy->bitCount);
        writer.PutU32(legacy->red);
        writer.PutU32(legacy->green);
        writer.PutU32(legacy->blue);
        writer.PutU32(legacy->alpha);
    }
    writer.PutU32(caps);
    writer.PutU32(caps2);
    writer.Zeros(12);
    if (extended) {
        writer.PutU32(dxgi->dxgi);
        writer.PutU32(volume ? kDimension3D : kDimension2D);
        writer.PutU32(faces == 6 ? kMiscCube : 0);
        writer.PutU32(elements);  // cube maps in an array count once each
        writer.PutU32(dxgi->premultiplied ? dds::kAlphaModePremultiplied : dds::kAlphaModeUnknown);
    }
    if (palettized) writer.Put(image.palette, kPaletteBytes);
    for (const DecodedImage* element = &image; element != nullptr; element = element->nextElement)
        for (const DecodedImage* face = element; face != nullptr; face = face->nextFace)
            for (const DecodedImage* level = face; level != nullptr; level = level->nextLevel)
                CopyLevel(*level, *layout, &writer);
    return writer.Offset() == out->size() ? S_OK : E_FAIL;
}

}  // namespace qv

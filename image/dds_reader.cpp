// DirectDraw Surface files: 2D textures, cube maps and volumes with any
// number of mip levels, in the 48 pixel formats DDS records describe
// (image/dds_format_table.h).
//
// Nothing is copied or converted: every record points into the file image.
// The reader's work is to recognise the pixel format, size every level and
// face, check that each fits in the data and chain one record per level and
// face.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "image/byte_cursor.h"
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
constexpr std::array<dds::PixelFormatRecord, dds::kPixelFormatRecordCount> MatchRecords() {
    std::array<dds::PixelFormatRecord, dds::kPixelFormatRecordCount> records{};
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i] = dds::kPixelFormatRecords[i];
        if (records[i].format == D3DFMT_A2B10G10R10) records[i].format = D3DFMT_A2R10G10B10;
        else if (records[i].format == D3DFMT_A2R10G10B10) records[i].format = D3DFMT_A2B10G10R10;
    }
    return records;
}
constexpr auto kFormatRows = MatchRecords();
static_assert(kFormatRows.size() == 48, "one row per DDS pixel format");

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

}  // namespace

HRESULT ReadDdsImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size) {
    if (data == nullptr || size < 4 || ByteCursor::LoadU32(data) != MakeFourCC('D', 'D', 'S', ' ')) return E_FAIL;
    if (size < kHeaderSize) return RefuseImage(LoadErrorCause::Truncated, "the header is cut off");
    auto field = [data](std::uint32_t offset) { return ByteCursor::LoadU32(data + offset); };

    const bool volume = (field(8) & kDepthFlag) != 0;
    const std::uint32_t topHeight = field(12);
    const std::uint32_t topWidth = field(16);
    const std::uint32_t topDepth = volume && field(24) != 0 ? field(24) : 1;
    const std::uint32_t levels = field(28) != 0 ? field(28) : 1;
    if (levels > kMaxLevels) return RefuseImage(LoadErrorCause::BadHeader, "more mip levels than any size has");
    image->width = topWidth;
    image->height = topHeight;
    image->depth = topDepth;
    // An empty top level would make every level empty: a forged level count
    // could then chain records without end.
    if (topWidth == 0 || topHeight == 0) return RefuseImage(LoadErrorCause::BadHeader, "the width or height is zero");

    // Six face bits make a cube map; some but not all is a partial cube map,
    // which is not read.
    const std::uint32_t faceBits = field(112) & kAllFaces;
    if (faceBits != 0 && faceBits != kAllFaces)
        return RefuseImage(LoadErrorCause::UnsupportedVariant, "a cube map without all six faces");
    const std::uint32_t faces = faceBits == kAllFaces ? 6 : 1;

    const DdsPixelFormat pf = {field(76), field(80), field(84), field(88),
                               {field(92), field(96), field(100), field(104)}};
    const D3DFORMAT format = MatchFormat(pf);
    if (format == D3DFMT_UNKNOWN) return RefuseImage(LoadErrorCause::UnsupportedVariant, "an unknown pixel format");
    const PixelFormatInfo& info = LookUpPixelFormat(format);
    const platform::FormatLayout* layout = platform::FindFormatLayout(format);
    if (layout == nullptr) return RefuseImage(LoadErrorCause::UnsupportedVariant, "an unknown pixel format");
    image->resourceType = volume ? D3DRTYPE_VOLUMETEXTURE : faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;

    ByteCursor cursor(data, size);
    cursor.Skip(kHeaderSize);
    PALETTEENTRY* palette = nullptr;
    if (info.kind == PixelKind::Palette) {
        const std::uint8_t* entries = cursor.Take(kPaletteBytes);
        if (entries == nullptr) return RefuseImage(LoadErrorCause::Truncated, "the palette is cut off");
        palette = reinterpret_cast<PALETTEENTRY*>(const_cast<std::uint8_t*>(entries));
    }

    constexpr const char* kNoRecord = "no memory for a level record";
    DecodedImage* faceRecord = image;
    for (std::uint32_t face = 0; face < faces; ++face) {
        std::uint32_t width = topWidth;
        std::uint32_t height = topHeight;
        std::uint32_t depth = topDepth;
        DecodedImage* record = nullptr;
        for (std::uint32_t level = 0; level < levels; ++level) {
            // Every level takes at least one byte, so the data runs out long
            // before a forged level count does.
            if (level == 0) {
                if (face > 0) {
                    faceRecord->nextFace = new (std::nothrow) DecodedImage;
                    if (faceRecord->nextFace == nullptr) return RefuseImage(LoadErrorCause::OutOfMemory, kNoRecord);
                    faceRecord = faceRecord->nextFace;
                }
                record = faceRecord;
            } else {
                record->nextLevel = new (std::nothrow) DecodedImage;
                if (record->nextLevel == nullptr) return RefuseImage(LoadErrorCause::OutOfMemory, kNoRecord);
                record = record->nextLevel;
            }
            std::uint32_t rowPitch = 0;
            std::uint32_t slicePitch = 0;
            std::uint32_t levelBytes = 0;
            if (!LevelPitches(*layout, width, height, &rowPitch, &slicePitch) ||
                !CheckedMultiply(slicePitch, depth, &levelBytes))
                return RefuseImage(LoadErrorCause::TooLarge, "a level's size does not fit in 32 bits");
            record->format = format;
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
            const std::uint8_t* bytes = cursor.Take(levelBytes);
            if (bytes == nullptr) return RefuseImage(LoadErrorCause::Truncated, "the data ends before the last level");
            record->pixels = const_cast<std::uint8_t*>(bytes);
            width = Halve(width);
            height = Halve(height);
            depth = Halve(depth);
        }
    }
    return S_OK;
}

}  // namespace qv

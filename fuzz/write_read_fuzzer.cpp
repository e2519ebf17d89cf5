// Fuzzes the writers against the readers: a picture of any table format,
// size and row pitch (for DDS also a mip chain, six cube faces or volume
// slices, up to four array elements, the sRGB flag, and the extended header
// asked for or not) is written with WriteImageToMemory as DDS, PNG or BMP and
// read back with DecodeImageFile.
//
// The first kOptionBytes input bytes choose the case; the rest fill the
// pixels and the palette (repeated as needed). Checked after each call:
//   - a format the container cannot hold, a PNG or BMP with faces, slices or
//     array elements, a DDS chain whose sizes do not follow each other, an
//     array of volumes, an array or an sRGB picture of a format without a
//     DXGI number (or without an sRGB one) are refused, with nothing written;
//   - anything else is written, and reads back with the same container,
//     size, depth, level count, element count, sRGB flag and resource type;
//     arrays and sRGB pictures in the extended header;
//   - DDS gives back every row of every level, face, slice and element byte
//     for byte (and the palette); PNG and BMP give back every pixel with the
//     same four channel values.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/dds_dxgi_table.h"
#include "image/dds_format_table.h"
#include "pixel/pixel_codec.h"
#include "pixel/pixel_format_table.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/platform/win_types_global.h"

namespace {

using qv::fuzz::Check;
using qv::fuzz::ByteSource;

constexpr std::size_t kOptionBytes = 8;
constexpr std::uint32_t kMaxSide = 40;

std::uint32_t Half(std::uint32_t side) { return side > 1 ? side / 2 : 1; }

// A picture whose records point at buffers held here.
struct Picture {
    std::vector<std::vector<std::uint8_t>> store;
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(1024);
    qv::DecodedImage top;
};

// Levels a chain from `width` x `height` x `depth` can have down to 1 x 1 x 1.
std::uint32_t FullChain(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
    std::uint32_t levels = 1;
    for (std::uint32_t side = std::max({width, height, depth}); side > 1; side /= 2) ++levels;
    return levels;
}

// The pixels of `image`'s slice `slice` as rows of four floats each, through
// the same codecs the transfer uses.
std::vector<qv::FloatPixel> DecodeSlice(const qv::DecodedImage& image) {
    qv::PixelRegion region;
    region.bits = image.pixels;
    region.format = image.format;
    region.rowPitch = image.rowPitch;
    region.slicePitch = image.slicePitch;
    region.extent = {0, 0, image.width, image.height, 0, 1};
    region.box = region.extent;
    region.palette = image.palette;
    std::unique_ptr<qv::PixelCodec> codec = qv::CreatePixelCodec(region);
    Check(codec != nullptr);
    std::vector<qv::FloatPixel> pixels(std::size_t{image.width} * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) codec->DecodeRow(y, 0, &pixels[std::size_t{y} * image.width]);
    return pixels;
}

// Our DDS reader pairs these two 10-bit formats with each other's masks (the
// legacy pairing of old files); the bytes stay the same. A DXGI number names
// them exactly.
D3DFORMAT AsTheDdsReaderNamesIt(D3DFORMAT format, bool extended) {
    if (extended) return format;
    if (format == D3DFMT_A2B10G10R10) return D3DFMT_A2R10G10B10;
    if (format == D3DFMT_A2R10G10B10) return D3DFMT_A2B10G10R10;
    return format;
}

void CheckSameDdsRows(const qv::DecodedImage& written, const qv::DecodedImage& read, bool extended) {
    Check(read.width == written.width && read.height == written.height && read.depth == written.depth);
    Check(read.format == AsTheDdsReaderNamesIt(written.format, extended));
    Check(read.srgb == written.srgb);
    qv::PixelMemory memory{};
    Check(qv::MeasurePixelMemory(written.format, written.width, written.height, &memory));
    for (std::uint32_t z = 0; z < written.depth; ++z)
        for (std::uint32_t r = 0; r < memory.rows; ++r) {
            const auto* a = static_cast<const std::uint8_t*>(written.pixels) +
                            std::size_t{z} * written.slicePitch + std::size_t{r} * written.rowPitch;
            const auto* b = static_cast<const std::uint8_t*>(read.pixels) + std::size_t{z} * read.slicePitch +
                            std::size_t{r} * read.rowPitch;
            Check(std::memcmp(a, b, memory.rowBytes) == 0);
        }
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kOptionBytes || size > (1u << 16)) return 0;
    const std::uint8_t* o = data;
    ByteSource fill{data + kOptionBytes, size - kOptionBytes};

    static constexpr qv::ImageFileFormat kContainers[] = {qv::ImageFileFormat::Dds, qv::ImageFileFormat::Png,
                                                          qv::ImageFileFormat::Bmp};
    const qv::ImageFileFormat container = kContainers[o[0] % 3];
    const D3DFORMAT format = qv::detail::kPixelFormatTable[o[1] % qv::detail::kPixelFormatCount].format;
    std::uint32_t width = o[2] % kMaxSide + 1;
    std::uint32_t height = o[3] % kMaxSide + 1;
    const bool cube = (o[4] & 0x10) != 0;
    const bool volume = !cube && (o[4] & 0x20) != 0;
    if (cube) height = width;  // cube faces are square
    const std::uint32_t depth = volume ? o[5] % 4 + 2 : 1;
    const std::uint32_t faces = cube ? 6 : 1;
    const std::uint32_t levels = std::min<std::uint32_t>(o[4] % 4 + 1, FullChain(width, height, depth));
    const std::uint32_t padding = o[6] % 16;
    const bool brokenChain = levels > 1 && (o[7] & 1) != 0;
    qv::ImageWriteOptions options;
    options.ddsExtendedHeader = (o[7] & 2) != 0;
    const bool srgb = (o[7] & 4) != 0;
    const std::uint32_t elements = (o[7] >> 3) % 4 + 1;

    // Build the picture: elements along nextElement, faces along nextFace,
    // levels along nextLevel.
    Picture picture;
    for (std::uint8_t& b : picture.palette) b = fill.Take();
    qv::DecodedImage* element = &picture.top;
    for (std::uint32_t e = 0; e < elements; ++e) {
    if (e > 0) element = element->nextElement = new qv::DecodedImage;
    qv::DecodedImage* face = element;
    for (std::uint32_t f = 0; f < faces; ++f) {
        if (f > 0) face = face->nextFace = new qv::DecodedImage;
        qv::DecodedImage* level = face;
        std::uint32_t w = width, h = height, d = depth;
        for (std::uint32_t n = 0; n < levels; ++n) {
            if (n > 0) level = level->nextLevel = new qv::DecodedImage;
            if (brokenChain && e == 0 && f == 0 && n == 1) w = w + 1;  // not half the level above
            qv::PixelMemory memory{};
            Check(qv::MeasurePixelMemory(format, w, h, &memory));
            const std::uint32_t rowPitch = static_cast<std::uint32_t>(memory.rowBytes) + padding;
            const std::uint32_t slicePitch = rowPitch * memory.rows;
            picture.store.emplace_back(std::size_t{slicePitch} * d);
            for (std::uint8_t& b : picture.store.back()) b = fill.Take();
            level->format = format;
            level->width = w;
            level->height = h;
            level->depth = d;
            level->rowPitch = rowPitch;
            level->slicePitch = slicePitch;
            level->pixels = picture.store.back().data();
            level->palette = reinterpret_cast<PALETTEENTRY*>(picture.palette.data());
            level->srgb = srgb;
            w = Half(w);
            h = Half(h);
            d = Half(d);
        }
    }
    }
    picture.top.resourceType = volume ? D3DRTYPE_VOLUMETEXTURE : cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;

    std::vector<std::uint8_t> file(3, 0xEE);  // replaced on success, emptied on failure
    const HRESULT written = qv::WriteImageToMemory(picture.top, container, &file, options);
    const bool dds = container == qv::ImageFileFormat::Dds;
    const bool hasDxgi = qv::dds::FindDxgiRecordToWrite(format, false) != nullptr;
    const bool mustRefuse = !qv::ImageWriterHoldsFormat(container, format) ||
                            (!dds && (cube || volume || elements > 1)) ||
                            (dds && (brokenChain || (volume && elements > 1) || (elements > 1 && !hasDxgi) ||
                                     (srgb && !qv::ImageWriterHoldsSrgbFormat(container, format))));
    if (mustRefuse) {
        Check(written != S_OK && file.empty());
        return 0;
    }
    Check(written == S_OK && !file.empty());

    qv::DecodedImage read;
    qv::ImageInfo info{};
    Check(qv::DecodeImageFile(&read, file.data(), static_cast<std::uint32_t>(file.size()), &info, true) == S_OK);
    Check(info.fileFormat == container);
    Check(info.width == width && info.height == height);

    if (!dds) {
        // One picture: the top record, compared pixel by pixel as floats.
        Check(info.depth == 1 && info.mipLevels == 1 && info.arraySize == 1 && read.nextFace == nullptr &&
              read.nextLevel == nullptr && read.nextElement == nullptr);
        Check(read.width == width && read.height == height);
        const std::vector<qv::FloatPixel> before = DecodeSlice(picture.top);
        const std::vector<qv::FloatPixel> after = DecodeSlice(read);
        for (std::size_t i = 0; i < before.size(); ++i)
            Check(before[i].r == after[i].r && before[i].g == after[i].g && before[i].b == after[i].b &&
                  before[i].a == after[i].a);
        return 0;
    }

    Check(info.depth == depth && info.mipLevels == levels && info.arraySize == elements && info.srgb == srgb);
    Check(info.resourceType == picture.top.resourceType);
    const bool extended = std::memcmp(file.data() + 84, "DX10", 4) == 0;
    Check(extended == (elements > 1 || srgb || !qv::dds::FindPixelFormatRecord(format) ||
                       (options.ddsExtendedHeader && hasDxgi)));
    const qv::DecodedImage* we = &picture.top;
    const qv::DecodedImage* re = &read;
    for (; we != nullptr; we = we->nextElement, re = re->nextElement) {
        Check(re != nullptr);
        const qv::DecodedImage* wf = we;
        const qv::DecodedImage* rf = re;
        for (; wf != nullptr; wf = wf->nextFace, rf = rf->nextFace) {
            Check(rf != nullptr);
            const qv::DecodedImage* wl = wf;
            const qv::DecodedImage* rl = rf;
            for (; wl != nullptr; wl = wl->nextLevel, rl = rl->nextLevel) {
                Check(rl != nullptr);
                CheckSameDdsRows(*wl, *rl, extended);
            }
            Check(rl == nullptr);
        }
        Check(rf == nullptr);
    }
    Check(re == nullptr);
    if (format == D3DFMT_P8 || format == D3DFMT_A8P8) {
        Check(read.palette != nullptr);
        Check(std::memcmp(read.palette, picture.palette.data(), 1024) == 0);
    }
    return 0;
}

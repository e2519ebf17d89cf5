// PNG reader. The chunks are read with a bounded cursor and their CRCs
// checked; the IDAT data is inflated in one call into one buffer; each row is
// unfiltered in place and expanded, in the same pass, into the record or
// straight into the destination's rows. The output format follows the
// colour type, bit depth and colour key:
//   grey 1-8 bits      L8 (A8L8 with a tRNS key), samples scaled to 0..255
//   grey 16 bits       L16 (A16L16 with a key), little-endian
//   RGB 8 bits         X8R8G8B8 with 0xFF in the fourth byte (A8R8G8B8 with a key)
//   RGB 16 bits        R16G16B16 as blue, green, red (A16B16G16R16 with a key)
//   palette            P8, one index a byte, and a 256-entry palette
//   grey + alpha       A8L8 or A16L16
//   RGB + alpha        A8R8G8B8 or A16B16G16R16 (red first)
// A gAMA chunk without an sRGB chunk corrects colour and grey samples (and
// palette colours) for a screen gamma of 2.2.
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "image/load_error_internal.h"
#include "image/pixel_allocation.h"
#include "image/png_chunks.h"
#include "image/png_expand.h"
#include "image/png_gamma.h"
#include "image/png_inflate.h"
#include "image/png_unfilter.h"
#include "image/readers.h"
#include "quorvane/pixel/pixel_format.h"

namespace qv {
namespace {

// Deflate cannot expand data by more than about 1032:1, and no output format
// takes more than 16 times the bytes of the stored samples (1-bit grey with
// a colour key becomes two bytes a pixel). A header asking for more pixel
// memory than that bound cannot be backed by the file.
constexpr std::uint64_t kMaxInflateRatio = 1040;
constexpr std::uint64_t kMaxExpansion = 16;
constexpr std::uint64_t kPixelMemorySlack = 1u << 16;
constexpr std::size_t kRowSlack = 16;

HRESULT BuildPalette(const PngChunks& chunks, DecodedImage* image) {
    std::uint8_t gamma[256];
    FillPngPaletteGamma(chunks.gamma, gamma);
    const HRESULT allocated = AllocatePalette(image);
    if (FAILED(allocated)) return allocated;
    PALETTEENTRY* palette = image->palette;
    for (std::uint32_t i = 0; i < chunks.paletteCount; ++i) {
        palette[i].peRed = gamma[chunks.palette[i][0]];
        palette[i].peGreen = gamma[chunks.palette[i][1]];
        palette[i].peBlue = gamma[chunks.palette[i][2]];
        palette[i].peFlags = i < chunks.paletteAlphaCount ? chunks.paletteAlpha[i] : 255;
    }
    return S_OK;
}

// Restores the filtered rows pass by pass and writes each into `target`
// (its top row, `pitch` bytes apart).
void WriteRows(const PngLayout& layout, std::uint8_t* inflated, const std::uint8_t* zeroRow,
               const PngRowExpander& expander, std::uint8_t* target, std::size_t pitch) {
    const std::size_t pixelBytes = expander.PixelBytes();
    for (std::uint32_t p = 0; p < layout.passCount; ++p) {
        const PngPass& pass = layout.passes[p];
        std::uint8_t* row = inflated + pass.offset;
        const std::uint8_t* prior = zeroRow;
        std::uint8_t* out = target + pass.y0 * pitch + pass.x0 * pixelBytes;
        for (std::uint32_t y = 0; y < pass.height; ++y) {
            UnfilterPngRow(row[0], row + 1, prior, pass.rowBytes, layout.filterStride);
            expander.Write(row + 1, pass.width, out, pixelBytes * pass.dx);
            prior = row + 1;
            row += std::size_t{pass.rowBytes} + 1;
            out += pitch * pass.dy;
        }
    }
}

}  // namespace

HRESULT ReadPngImageToRows(DecodedImage* image, const std::uint8_t* data, std::uint32_t size, RowSink* sink) {
    if (image == nullptr || data == nullptr || size == 0) return E_FAIL;
    if (std::memcmp(data, kPngSignature, size < 8 ? size : 8) != 0) return E_FAIL;

    PngChunks chunks;
    HRESULT result = ReadPngChunks(data, size, &chunks);
    if (FAILED(result)) return result;

    if (chunks.keyBeforePalette)
        return RefuseImage(LoadErrorCause::UnsupportedVariant, "a colour key before the palette");
    const D3DFORMAT format = PngRecordFormat(chunks);
    const std::uint64_t rowPitch = std::uint64_t{chunks.width} * PngPixelBytes(format);
    const std::uint64_t totalBytes = rowPitch * chunks.height;
    if (totalBytes > UINT32_MAX)
        return RefuseImage(LoadErrorCause::TooLarge, "the pixel memory size does not fit in 32 bits");
    image->format = format;
    image->width = chunks.width;
    image->height = chunks.height;
    image->depth = 1;
    image->rowPitch = static_cast<std::uint32_t>(rowPitch);
    image->slicePitch = 0;
    if (!image->decodePixels) return S_OK;

    if (totalBytes > kMaxInflateRatio * kMaxExpansion * size + kPixelMemorySlack)
        return RefuseImage(LoadErrorCause::Truncated, "the file is too small to inflate to the picture it describes");

    DestinationRows destination;
    if (sink != nullptr && PngWritesDirectly(chunks, D3DFMT_A8R8G8B8))
        destination = sink->Open(chunks.width, chunks.height, kFourByteColour, std::size(kFourByteColour));
    const bool direct = destination.top != nullptr && PngWritesDirectly(chunks, destination.format);

    // The inflated rows count against the pixel memory limit, with the
    // record when the picture goes there.
    const PngLayout layout = MakePngLayout(chunks);
    result = CheckPixelMemory(layout.inflatedBytes + (direct ? 0 : totalBytes));
    if (FAILED(result)) return result;
    // Both with room for the unfilter kernels' reads one byte past a row.
    std::unique_ptr<std::uint8_t[]> inflated(new (std::nothrow) std::uint8_t[layout.inflatedBytes + kRowSlack]);
    std::unique_ptr<std::uint8_t[]> zeroRow(new (std::nothrow) std::uint8_t[std::size_t{chunks.width} * 8 + kRowSlack]());
    if (inflated == nullptr || zeroRow == nullptr)
        return RefuseImage(LoadErrorCause::OutOfMemory, "no memory for the image data");
    std::memset(inflated.get() + layout.inflatedBytes, 0, kRowSlack);

    // Image data split over several chunks is joined where the picture's
    // rows will go: into the record, which is written only after the
    // inflation, or, when the rows are the destination's (which a refused
    // file must leave as they were), into a buffer no larger than the
    // record would have been and within the limit. So a load holds at most
    // the inflated rows and one set of picture rows.
    PngJoinSpace join;
    if (direct) {
        const std::uint64_t limit = PixelMemoryLimit();
        const std::uint64_t room = limit > layout.inflatedBytes ? limit - layout.inflatedBytes : 0;
        join.bytes = totalBytes < room ? totalBytes : room;
    } else {
        result = AllocatePixels(image, totalBytes);
        if (FAILED(result)) return result;
        join.memory = static_cast<std::uint8_t*>(image->pixels);
        join.bytes = totalBytes;
    }
    result = InflatePngData(data, size, chunks, layout, inflated.get(), join);
    if (FAILED(result)) return result;

    PngRowExpander expander;
    if (!expander.Init(chunks, direct ? destination.format : format))
        return RefuseImage(LoadErrorCause::OutOfMemory, "no memory for the gamma table");
    if (direct) {
        WriteRows(layout, inflated.get(), zeroRow.get(), expander, destination.top, destination.pitch);
        sink->Written();
        return S_OK;
    }
    WriteRows(layout, inflated.get(), zeroRow.get(), expander, static_cast<std::uint8_t*>(image->pixels),
              image->rowPitch);
    if (format == D3DFMT_P8) return BuildPalette(chunks, image);
    return S_OK;
}

HRESULT ReadPngImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size) {
    return ReadPngImageToRows(image, data, size, nullptr);
}

}  // namespace qv

// Writes PNG files through libpng: grey, grey with alpha, RGB and RGBA at 8
// and 16 bits, and palette pictures from P8.
//
// Each writable format is a row of the layout table: the PNG colour type and
// bit depth, and where each PNG channel's sample lies in the pixel. Rows are
// rearranged into PNG order one at a time (16-bit samples big-endian).
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <new>
#include <vector>

#include "image/image_writers.h"
#include "quorvane/pixel/pixel_format.h"

namespace qv {
namespace {

// One row of kLayouts per writable format; PackRow reads it to turn one pixel row into PNG's
// channel order, and Encode takes the colour type and bit depth for the PNG header.
struct PngLayout {
    D3DFORMAT format;
    int colorType;
    std::uint8_t bitDepth;
    std::uint8_t pixelBytes;
    std::uint8_t channels;
    // For D3DFMT_R8G8B8, {2, 1, 0} makes PNG red come from byte 2 of the pixel, green from byte 1
    // and blue from byte 0.
    std::uint8_t sample[4];  // sample index in the pixel of each PNG channel
};

// clang-format off
constexpr PngLayout kLayouts[] = {
    // format                colour type                 depth  bytes  channels  samples (memory order -> PNG order)
    {D3DFMT_L8,              PNG_COLOR_TYPE_GRAY,        8,     1,     1,        {0}},
    {D3DFMT_A8L8,            PNG_COLOR_TYPE_GRAY_ALPHA,  8,     2,     2,        {0, 1}},
    {D3DFMT_L16,             PNG_COLOR_TYPE_GRAY,        16,    2,     1,        {0}},
    {FMT_A16L16,             PNG_COLOR_TYPE_GRAY_ALPHA,  16,    4,     2,        {0, 1}},
    {D3DFMT_R8G8B8,          PNG_COLOR_TYPE_RGB,         8,     3,     3,        {2, 1, 0}},
    {D3DFMT_X8R8G8B8,        PNG_COLOR_TYPE_RGB,         8,     4,     3,        {2, 1, 0}},
    {D3DFMT_X8B8G8R8,        PNG_COLOR_TYPE_RGB,         8,     4,     3,        {0, 1, 2}},
    {FMT_R16G16B16,          PNG_COLOR_TYPE_RGB,         16,    6,     3,        {2, 1, 0}},
    {D3DFMT_A8R8G8B8,        PNG_COLOR_TYPE_RGB_ALPHA,   8,     4,     4,        {2, 1, 0, 3}},
    {D3DFMT_A8B8G8R8,        PNG_COLOR_TYPE_RGB_ALPHA,   8,     4,     4,        {0, 1, 2, 3}},
    {D3DFMT_A16B16G16R16,    PNG_COLOR_TYPE_RGB_ALPHA,   16,    8,     4,        {0, 1, 2, 3}},
    {D3DFMT_P8,              PNG_COLOR_TYPE_PALETTE,     8,     1,     1,        {0}},
};
// clang-format on

const PngLayout* FindLayout(D3DFORMAT format) {
    // A linear scan of the twelve rows. Null means the format cannot be written, which both
    // PngHoldsFormat and WritePngImage rely on.
    for (const PngLayout& layout : kLayouts)
        if (layout.format == format) return &layout;
    return nullptr;
}

// Fills `out` with width * channels * bitDepth / 8 bytes. Padding such as the X byte of X8R8G8B8
// is left out because no PNG channel points at it.
void PackRow(const PngLayout& layout, const std::uint8_t* in, std::uint32_t width, std::uint8_t* out) {
    // The table holds only depths 8 and 16, so this is 1 or 2.
    const std::uint32_t sampleBytes = layout.bitDepth / 8u;
    for (std::uint32_t x = 0; x < width; ++x, in += layout.pixelBytes) {
        for (std::uint32_t c = 0; c < layout.channels; ++c) {
            const std::uint8_t* sample = in + layout.sample[c] * sampleBytes;
            // Byte 1 is written before byte 0, so a little-endian sample in memory leaves in PNG's
            // big-endian order.
            if (sampleBytes == 2) {
                *out++ = sample[1];
                *out++ = sample[0];
            } else {
                *out++ = sample[0];
            }
        }
    }
}

// `failed` records that the size limit was hit or an allocation failed, so WritePngImage can tell
// that apart from other libpng errors.
struct Sink {
    std::vector<std::uint8_t>* out;
    bool failed;
};

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    // The limit is checked before inserting, and once `failed` is set no later call appends
    // anything.
    if (sink->out->size() + length > kMaxFileBytes) sink->failed = true;
    if (!sink->failed) {
        try {
            sink->out->insert(sink->out->end(), data, data + length);
        } catch (const std::bad_alloc&) {
            sink->failed = true;
        }
    }
    // png_error ends in OnError, which jumps back to the setjmp in Encode, so Encode returns
    // false.
    if (sink->failed) png_error(png, "cannot store the file");
}

// The bytes already sit in the vector, so there is nothing to flush.
void OnFlush(png_structp) {}
// The message is dropped and control returns to Encode's setjmp with a nonzero value.
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Lives in WritePngImage, so its destructor frees the libpng structures on every return once they
// are created, including after a jump out of Encode.
struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteState() { png_destroy_write_struct(&png, &info); }
};

// Runs libpng; every object with a destructor lives in the caller, so the
// long jump of an error skips none.
bool Encode(PngWriteState& state, const PngLayout& layout, const DecodedImage& image, png_color* paletteColours,
            png_byte* alphas, int alphaCount, std::uint8_t* row, Sink* sink) {
    // A nonzero result means OnError jumped back here from any later libpng call.
    if (setjmp(png_jmpbuf(state.png)) != 0) return false;
    png_set_write_fn(state.png, sink, OnWrite, OnFlush);
    png_set_IHDR(state.png, state.info, image.width, image.height, layout.bitDepth, layout.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        // The palette is always 256 entries, whatever the pixels use.
        png_set_PLTE(state.png, state.info, paletteColours, 256);
        // Only the entries up to the last non-opaque one are stored, because PNG treats palette
        // entries beyond tRNS as opaque.
        if (alphaCount > 0) png_set_tRNS(state.png, state.info, alphas, alphaCount, nullptr);
    }
    png_write_info(state.png, state.info);
    const auto* bytes = static_cast<const std::uint8_t*>(image.pixels);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // The offset is computed in 64 bits so that y * rowPitch cannot wrap, and the single `row`
        // buffer is reused for every row.
        PackRow(layout, bytes + std::uint64_t{y} * image.rowPitch, image.width, row);
        png_write_row(state.png, row);
    }
    png_write_end(state.png, nullptr);
    return true;
}

}  // namespace

bool PngHoldsFormat(D3DFORMAT format) { return FindLayout(format) != nullptr; }

// On S_OK `out` holds the whole file. On any failure after encoding starts it is left empty.
HRESULT WritePngImage(const DecodedImage& image, std::vector<std::uint8_t>* out) {
    const PngLayout* layout = FindLayout(image.format);
    // Only a single two-dimensional surface can be written: no depth slices and no further faces.
    if (layout == nullptr || image.pixels == nullptr || image.width == 0 || image.height == 0 || image.depth > 1 ||
        image.nextFace != nullptr || image.width > PNG_UINT_31_MAX || image.height > PNG_UINT_31_MAX)
        return D3DERR_INVALIDCALL;
    // Each source row must hold width pixels. For example, 1000 A16B16G16R16 pixels need a pitch
    // of at least 8000.
    if (std::uint64_t{image.rowPitch} < std::uint64_t{image.width} * layout->pixelBytes) return D3DERR_INVALIDCALL;
    if (layout->colorType == PNG_COLOR_TYPE_PALETTE && image.palette == nullptr) return D3DERR_INVALIDCALL;
    // A PNG row, for example 1000 X8R8G8B8 pixels gives 1000 * 3 * 1 = 3000 bytes.
    const std::uint64_t rowBytes = std::uint64_t{image.width} * layout->channels * (layout->bitDepth / 8u);
    if (rowBytes > kMaxFileBytes) return D3DERR_INVALIDCALL;

    png_color colours[256] = {};
    png_byte alphas[256] = {};
    int alphaCount = 0;  // entries up to the last one that is not opaque
    if (image.palette != nullptr && layout->colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 256; ++i) {
            colours[i] = {image.palette[i].peRed, image.palette[i].peGreen, image.palette[i].peBlue};
            alphas[i] = image.palette[i].peFlags;
            // If entries 0 to 9 have flags 0 and the rest 0xFF, alphaCount is 10.
            if (alphas[i] != 0xFF) alphaCount = i + 1;
        }
    }

    // Clearing first makes OnWrite's limit count this file alone.
    out->clear();
    std::vector<std::uint8_t> row;
    if (!ResizeOutput(&row, static_cast<std::size_t>(rowBytes))) return E_OUTOFMEMORY;
    Sink sink{out, false};
    PngWriteState state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (state.png != nullptr) state.info = png_create_info_struct(state.png);
    if (state.png == nullptr || state.info == nullptr) return E_OUTOFMEMORY;
    if (!Encode(state, *layout, image, colours, alphas, alphaCount, row.data(), &sink)) {
        out->clear();
        // A size limit that was hit is also reported as E_OUTOFMEMORY.
        return sink.failed ? E_OUTOFMEMORY : E_FAIL;
    }
    return S_OK;
}

}  // namespace qv

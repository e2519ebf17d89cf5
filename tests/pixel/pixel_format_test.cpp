// What the pixel format facts are used for, checked against memory layouts
// typed here from the formats' published descriptions (not from the library's
// table): the pitch and size of a surface of every format, the pitches and
// file sizes of DDS files of every format DDS holds, and the look-up's answers
// for known and unknown codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/test_hooks.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/platform/d3d9.h"

namespace qv {
namespace {

// One memory unit of a format: `bytes` hold `across` x `down` pixels.
struct Layout {
    D3DFORMAT format;
    std::uint32_t bytes;
    std::uint32_t across;
    std::uint32_t down;
};

constexpr Layout Pixel(D3DFORMAT format, std::uint32_t bytes) { return {format, bytes, 1, 1}; }
constexpr Layout Pair(D3DFORMAT format) { return {format, 4, 2, 1}; }  // two pixels share 4 bytes
constexpr Layout Block(D3DFORMAT format, std::uint32_t bytes) { return {format, bytes, 4, 4}; }

// clang-format off
const Layout kPublishedLayouts[] = {
    Pixel(D3DFMT_R8G8B8, 3),          Pixel(D3DFMT_A8R8G8B8, 4),         Pixel(D3DFMT_X8R8G8B8, 4),
    Pixel(D3DFMT_R5G6B5, 2),          Pixel(D3DFMT_X1R5G5B5, 2),         Pixel(D3DFMT_A8P8, 2),
    Pixel(D3DFMT_P8, 1),              Pixel(D3DFMT_A1R5G5B5, 2),         Pixel(D3DFMT_A4R4G4B4, 2),
    Pixel(D3DFMT_R3G3B2, 1),          Pixel(D3DFMT_A8, 1),               Pixel(D3DFMT_A8R3G3B2, 2),
    Pixel(D3DFMT_X4R4G4B4, 2),        Pixel(D3DFMT_A2B10G10R10, 4),      Pixel(D3DFMT_A8B8G8R8, 4),
    Pixel(D3DFMT_X8B8G8R8, 4),        Pixel(D3DFMT_G16R16, 4),           Pixel(D3DFMT_A2R10G10B10, 4),
    Pixel(D3DFMT_A16B16G16R16, 8),    Pixel(D3DFMT_L8, 1),               Pixel(D3DFMT_A8L8, 2),
    Pixel(D3DFMT_A4L4, 1),            Pixel(D3DFMT_L16, 2),              Pixel(D3DFMT_V8U8, 2),
    Pixel(D3DFMT_L6V5U5, 2),          Pixel(D3DFMT_X8L8V8U8, 4),         Pixel(D3DFMT_Q8W8V8U8, 4),
    Pixel(D3DFMT_V16U16, 4),          Pixel(D3DFMT_A2W10V10U10, 4),      Pixel(D3DFMT_Q16W16V16U16, 8),
    Pixel(D3DFMT_CxV8U8, 2),          Pair(D3DFMT_UYVY),                 Pair(D3DFMT_R8G8_B8G8),
    Pair(D3DFMT_YUY2),                Pair(D3DFMT_G8R8_G8B8),            Block(D3DFMT_DXT1, 8),
    Block(D3DFMT_DXT2, 16),           Block(D3DFMT_DXT3, 16),            Block(D3DFMT_DXT4, 16),
    Block(D3DFMT_DXT5, 16),           Pixel(D3DFMT_D16_LOCKABLE, 2),     Pixel(D3DFMT_D32F_LOCKABLE, 4),
    Pixel(D3DFMT_D32, 4),             Pixel(D3DFMT_D15S1, 2),            Pixel(D3DFMT_D24S8, 4),
    Pixel(D3DFMT_D16, 2),             Pixel(D3DFMT_D24X8, 4),            Pixel(D3DFMT_D24X4S4, 4),
    Pixel(D3DFMT_D24FS8, 4),          Pixel(D3DFMT_R16F, 2),             Pixel(D3DFMT_G16R16F, 4),
    Pixel(D3DFMT_A16B16G16R16F, 8),   Pixel(D3DFMT_R32F, 4),             Pixel(D3DFMT_G32R32F, 8),
    Pixel(D3DFMT_A32B32G32R32F, 16),  Pixel(FMT_A16L16, 4),              Pixel(FMT_R16G16B16, 6),
    Block(D3DFMT_ATI1, 8),            Block(QVFMT_BC4S, 8),              Block(D3DFMT_ATI2, 16),
    Block(QVFMT_BC5S, 16),            Block(QVFMT_BC6H, 16),             Block(QVFMT_BC6S, 16),
    Block(QVFMT_BC7, 16),
};
// clang-format on

// Sizes that are whole units, cut units at the right and bottom edges, and
// single pixels.
struct Size {
    std::uint32_t width, height;
};
const Size kSizes[] = {{1, 1}, {8, 8}, {7, 5}, {13, 2}, {2, 9}};

std::uint32_t Columns(const Layout& l, std::uint32_t width) { return (width + l.across - 1) / l.across; }
std::uint32_t Rows(const Layout& l, std::uint32_t height) { return (height + l.down - 1) / l.down; }
std::uint32_t Pitch(const Layout& l, std::uint32_t width) { return Columns(l, width) * l.bytes; }

bool IsPalettized(D3DFORMAT format) { return format == D3DFMT_P8 || format == D3DFMT_A8P8; }

D3DFORMAT SwapTenBitColourFormats(D3DFORMAT format) {
    if (format == D3DFMT_A2R10G10B10) return D3DFMT_A2B10G10R10;
    if (format == D3DFMT_A2B10G10R10) return D3DFMT_A2R10G10B10;
    return format;
}

::testing::Message Describe(const Layout& l, const Size& s) {
    return ::testing::Message() << "format 0x" << std::hex << static_cast<std::uint32_t>(l.format) << std::dec
                                << ", " << s.width << " x " << s.height;
}

TEST(PixelFormatFacts, EveryFormatIsKnownUnderItsOwnCode) {
    ASSERT_EQ(std::size(kPublishedLayouts), 64u);
    for (const Layout& l : kPublishedLayouts) {
        const PixelFormatInfo& info = LookUpPixelFormat(l.format);
        EXPECT_NE(&info, &kFallbackPixelFormat) << static_cast<std::uint32_t>(l.format);
        EXPECT_EQ(info.format, l.format);
        // A pixel of a one-by-one format is its unit; pairs and blocks count
        // 16 bits a pixel by convention.
        EXPECT_EQ(info.bitsPerPixel, l.across == 1 ? l.bytes * 8 : 16u) << static_cast<std::uint32_t>(l.format);
        EXPECT_EQ(info.kind == PixelKind::Palette, IsPalettized(l.format)) << static_cast<std::uint32_t>(l.format);
    }
}

TEST(PixelFormatFacts, UnknownCodesGetTheFallback) {
    const D3DFORMAT unknown[] = {
        D3DFMT_UNKNOWN,
        D3DFMT_INDEX16,
        static_cast<D3DFORMAT>(19),
        static_cast<D3DFORMAT>(MakeFourCC('d', 'x', 't', '1')),
        static_cast<D3DFORMAT>(MakeFourCC('D', 'X', 'T', '6')),
    };
    for (D3DFORMAT code : unknown) EXPECT_EQ(&LookUpPixelFormat(code), &kFallbackPixelFormat);
    EXPECT_EQ(kFallbackPixelFormat.bitsPerPixel, 32u);
    EXPECT_EQ(kFallbackPixelFormat.kind, PixelKind::Rgb);
}

// The public measure of a packed picture, for every format at sizes that cut
// pairs and blocks; unknown codes and sizes past 64 bits are refused.
TEST(PixelFormatFacts, MeasuredMemoryFollowsThePublishedUnits) {
    const std::uint32_t sizes[][2] = {{1, 1}, {5, 3}, {8, 8}, {13, 6}};
    for (const Layout& l : kPublishedLayouts) {
        for (const auto& size : sizes) {
            PixelMemory memory{};
            ASSERT_TRUE(MeasurePixelMemory(l.format, size[0], size[1], &memory)) << static_cast<std::uint32_t>(l.format);
            const std::uint64_t rowBytes = std::uint64_t{(size[0] + l.across - 1) / l.across} * l.bytes;
            const std::uint32_t rows = (size[1] + l.down - 1) / l.down;
            EXPECT_EQ(memory.rowBytes, rowBytes) << static_cast<std::uint32_t>(l.format);
            EXPECT_EQ(memory.rows, rows) << static_cast<std::uint32_t>(l.format);
            EXPECT_EQ(memory.bytes, rowBytes * rows) << static_cast<std::uint32_t>(l.format);
        }
    }
    PixelMemory memory{};
    EXPECT_FALSE(MeasurePixelMemory(D3DFMT_UNKNOWN, 4, 4, &memory));
    EXPECT_FALSE(MeasurePixelMemory(static_cast<D3DFORMAT>(MakeFourCC('D', 'X', 'T', '6')), 4, 4, &memory));
    EXPECT_FALSE(MeasurePixelMemory(D3DFMT_A32B32G32R32F, UINT32_MAX, UINT32_MAX, &memory));
    EXPECT_TRUE(MeasurePixelMemory(D3DFMT_DXT1, UINT32_MAX, UINT32_MAX, &memory));  // 2^63 bytes still fit
}

class SurfaceGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_NULLREF, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                     &device_),
                  S_OK);
        testing::CaptureDebugOutput(true);
    }
    void TearDown() override {
        testing::CaptureDebugOutput(false);
        if (device_ != nullptr) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_ != nullptr) {
            EXPECT_EQ(d3d_->Release(), 0u);
        }
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

// The pitch a lock reports, and where a lock of the last (perhaps cut) unit
// points: together they give the memory a surface of the format takes, and
// the last unit's bytes must lie inside it (AddressSanitizer checks that).
TEST_F(SurfaceGeometryTest, EverySurfaceHasThePublishedPitchAndSize) {
    for (const Layout& l : kPublishedLayouts) {
        for (const Size& s : kSizes) {
            SCOPED_TRACE(Describe(l, s));
            IDirect3DSurface9* surface = nullptr;
            ASSERT_EQ(device_->CreateOffscreenPlainSurface(s.width, s.height, l.format, D3DPOOL_SCRATCH, &surface,
                                                           nullptr),
                      S_OK);
            D3DLOCKED_RECT whole{};
            ASSERT_EQ(surface->LockRect(&whole, nullptr, 0), S_OK);
            EXPECT_EQ(whole.Pitch, static_cast<INT>(Pitch(l, s.width)));
            ASSERT_EQ(surface->UnlockRect(), S_OK);

            const std::uint32_t lastColumn = Columns(l, s.width) - 1, lastRow = Rows(l, s.height) - 1;
            const RECT last = {static_cast<LONG>(lastColumn * l.across), static_cast<LONG>(lastRow * l.down),
                               static_cast<LONG>(s.width), static_cast<LONG>(s.height)};
            D3DLOCKED_RECT part{};
            ASSERT_EQ(surface->LockRect(&part, &last, 0), S_OK);
            const std::ptrdiff_t offset = static_cast<std::uint8_t*>(part.pBits) -
                                          static_cast<std::uint8_t*>(whole.pBits);
            EXPECT_EQ(offset, static_cast<std::ptrdiff_t>(lastRow) * whole.Pitch +
                                  static_cast<std::ptrdiff_t>(lastColumn) * l.bytes);
            std::memset(part.pBits, 0x5A, l.bytes);
            EXPECT_EQ(surface->UnlockRect(), S_OK);
            surface->Release();
        }
    }
}

// A DDS file of a format holds the header, the palette of a palettized
// format and then each level's rows packed at the published pitch; reading it
// back gives those pitches.
TEST(PixelFormatFacts, DdsFilesHoldThePublishedPitchesAndSizes) {
    constexpr std::uint32_t kHeaderBytes = 128, kExtendedHeaderBytes = 20, kPaletteBytes = 256 * 4;
    std::vector<PALETTEENTRY> palette(256, PALETTEENTRY{10, 20, 30, 255});
    int written = 0;
    for (const Layout& l : kPublishedLayouts) {
        if (!ImageWriterHoldsFormat(ImageFileFormat::Dds, l.format)) continue;
        ++written;
        for (const Size& s : kSizes) {
            SCOPED_TRACE(Describe(l, s));
            const std::uint32_t pitch = Pitch(l, s.width), slice = pitch * Rows(l, s.height);
            std::vector<std::uint8_t> pixels(slice, 0);
            DecodedImage image;
            image.format = l.format;
            image.width = s.width;
            image.height = s.height;
            image.depth = 1;
            image.pixels = pixels.data();
            image.rowPitch = pitch;
            image.slicePitch = slice;
            if (IsPalettized(l.format)) image.palette = palette.data();
            std::vector<std::uint8_t> file;
            ASSERT_EQ(WriteImageToMemory(image, ImageFileFormat::Dds, &file), S_OK);
            // Formats without a FourCC of their own take the extended header.
            const bool extended = l.format == QVFMT_BC4S || l.format == QVFMT_BC5S || l.format == QVFMT_BC6H ||
                                  l.format == QVFMT_BC6S || l.format == QVFMT_BC7;
            EXPECT_EQ(file.size(), kHeaderBytes + (extended ? kExtendedHeaderBytes : 0) +
                                       (IsPalettized(l.format) ? kPaletteBytes : 0) + slice);

            DecodedImage read;
            ASSERT_EQ(DecodeImageFile(&read, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, true),
                      S_OK);
            // DDS files name the two 10:10:10:2 colour formats by each
            // other's masks, so those two come back as each other.
            EXPECT_EQ(read.format, SwapTenBitColourFormats(l.format));
            EXPECT_EQ(read.rowPitch, pitch);
            EXPECT_EQ(read.slicePitch, slice);
            EXPECT_EQ(read.palette != nullptr, IsPalettized(l.format));
        }
    }
    // All but the seven depth formats that cannot be locked and the two
    // 16-bit-per-channel formats of PNG: 48, and the seven BC4-BC7 formats.
    EXPECT_EQ(written, 55);
}

}  // namespace
}  // namespace qv

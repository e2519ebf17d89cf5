// The readers' output through LoadSurfaceFromFileInMemory into an A8R8G8B8
// scratch surface on a NULLREF device, compared with stb_image's decoding of
// the same file: the formats, palettes and row orders the readers hand over
// are the ones the pixel codecs expect.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quorvane/image/decoded_image.h"
#include "quorvane/pixel/pixel_format.h"

#include "quorvane/platform/d3d9.h"
#include "quorvane/surface/surface_loading.h"
#include "readers/reader_test_support.h"
#include "surface/surface_test_util.h"

namespace qv {
namespace {

using test::Bytes;
using test::ReadFixture;
using test::StbDecode;
using test::StbPicture;

// The shared NULLREF device of the surface tests.
class ReadersIntoSurfaces : public test::DeviceTest {};

TEST_F(ReadersIntoSurfaces, ToolFilesLoadLikeStbImageReadsThem) {
    struct Case {
        const char* file;
        int tolerance;  // 5- and 6-bit channels are widened by the codecs; JPEG decoders differ
    } cases[] = {
        {"bmp/rgb24.bmp", 0},         {"bmp/rgb24_topdown.bmp", 0}, {"bmp/pal8.bmp", 0},
        {"bmp/pal4.bmp", 0},          {"bmp/mono1.bmp", 0},         {"bmp/argb32_v5.bmp", 0},
        {"bmp/rgb565.bmp", 1},        {"tga/rgb24_rle.tga", 0},     {"tga/argb32_rle.tga", 0},
        {"tga/rgb24_topleft.tga", 0}, {"tga/grey8.tga", 0},         {"tga/pal8.tga", 0},
        {"ppm/rgb_p6.ppm", 0},        {"jpeg/colour.jpg", 12},      {"jpeg/grey.jpg", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadFixture(c.file);
        const StbPicture ref = StbDecode(file);
        ASSERT_FALSE(ref.rgba.empty());
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(ref.width, ref.height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                       &surface, nullptr),
                  S_OK);
        qv::ImageInfo info{};
        EXPECT_EQ(qv::LoadSurfaceFromFileInMemory(surface, nullptr, nullptr, file.data(),
                                                  static_cast<UINT>(file.size()), nullptr, qv::FilterNone, 0, &info),
                  S_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        int worst = 0;
        for (int y = 0; y < ref.height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch;
            for (int x = 0; x < ref.width; ++x) {
                const std::uint8_t* want = &ref.rgba[(static_cast<std::size_t>(y) * ref.width + x) * 4];
                const std::uint8_t got[4] = {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
                for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(got[ch] - want[ch]));
            }
        }
        surface->UnlockRect();
        surface->Release();
        EXPECT_LE(worst, c.tolerance);
    }
}

// Every byte of a surface's pixels, rows packed.
std::vector<std::uint8_t> SurfaceBytes(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    qv::PixelMemory memory{};
    EXPECT_TRUE(qv::MeasurePixelMemory(desc.Format, desc.Width, desc.Height, &memory));
    std::vector<std::uint8_t> bytes(memory.bytes);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (std::uint32_t row = 0; row < memory.rows; ++row)
        std::memcpy(&bytes[row * memory.rowBytes],
                    static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(row) * locked.Pitch,
                    memory.rowBytes);
    surface->UnlockRect();
    return bytes;
}

// A JPEG file loaded into a surface gives the same bytes as its decoded
// picture (X8R8G8B8, X bytes 0) transferred with the same arguments, whether
// the loader copies libjpeg's rows as they come or clears their X bytes
// first: into 32-bit surfaces whole and into a rectangle, scaled by the
// filters on stored bytes, with a colour key, with dither, and into a 16-bit
// surface.
// Block files of other tools, read through their extended or ATI headers
// into a surface: BC7 exactly as its encoder decodes it, nvcompress's BC4
// (which holds the alpha channel) as nvdecompress decodes it, but for one
// step of rounding in the interpolated values; BC1, BC4 and
// BC5 of bc7enc near the source picture. BC4 decodes into red, BC5 into red
// and green; the others read 0, alpha 255.
TEST_F(ReadersIntoSurfaces, BlockFilesOfOtherToolsLoad) {
    const StbPicture source = StbDecode(ReadFixture("src/rgba.png"));
    const StbPicture opaque = StbDecode(ReadFixture("src/rgb.png"));
    const StbPicture bc7 = StbDecode(ReadFixture("dds/bc7_dx10_decoded.png"));
    const StbPicture ati1 = StbDecode(ReadFixture("dds/ati1_mips_decoded.png"));
    struct Case {
        const char* file;
        const StbPicture* want;
        int channels;   // compared: red, green, blue, alpha in this order
        int tolerance;  // largest difference in a compared channel
    } cases[] = {
        {"dds/bc7_dx10.dds", &bc7, 4, 0},     {"dds/bc1_dx10.dds", &opaque, 3, 40},
        {"dds/bc4_dx10.dds", &source, 1, 4},  {"dds/ati1_mips.dds", &ati1, 1, 1},
        {"dds/bc5_dx10.dds", &source, 2, 4},  {"dds/ati2.dds", &source, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadFixture(c.file);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(37, 23, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr),
                  S_OK);
        ASSERT_EQ(qv::LoadSurfaceFromFileInMemory(surface, nullptr, nullptr, file.data(),
                                                  static_cast<UINT>(file.size()), nullptr, qv::FilterNone, 0, nullptr),
                  S_OK);
        const std::vector<std::uint8_t> bytes = SurfaceBytes(surface);
        surface->Release();
        int worst = 0;
        for (std::size_t p = 0; p < 37 * 23; ++p) {
            const std::uint8_t got[4] = {bytes[4 * p + 2], bytes[4 * p + 1], bytes[4 * p], bytes[4 * p + 3]};
            for (int ch = 0; ch < 4; ++ch) {
                if (ch < c.channels) {
                    worst = std::max(worst, std::abs(got[ch] - c.want->rgba[4 * p + ch]));
                } else if (ch < 3 && c.channels < 3) {
                    EXPECT_EQ(got[ch], 0) << "pixel " << p << " channel " << ch;
                } else if (ch == 3) {
                    EXPECT_EQ(got[ch], 255) << "pixel " << p;
                }
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(ReadersIntoSurfaces, DdsArraysLoadTheirFirstElement) {
    // Three 4 x 4 B8G8R8A8 elements (DXGI 87) of one colour each, written
    // by hand; the surface gets element 0, the info counts all three.
    test::ByteWriter w;
    w.Text("DDS ").U32(124).U32(0x1007).U32(4).U32(4).U32(0).U32(0).U32(1).Fill(44, 0);
    w.U32(32).U32(0x4).Text("DX10").Fill(20, 0).U32(0x1000).U32(0).Fill(12, 0);
    w.U32(87).U32(3).U32(0).U32(3).U32(0);
    for (const std::uint32_t colour : {0xFF102030u, 0x80405060u, 0x00708090u})
        for (int i = 0; i < 16; ++i) w.U32(colour);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr), S_OK);
    qv::ImageInfo info{};
    ASSERT_EQ(qv::LoadSurfaceFromFileInMemory(surface, nullptr, nullptr, w.bytes.data(),
                                              static_cast<UINT>(w.bytes.size()), nullptr, qv::FilterNone, 0, &info),
              S_OK);
    EXPECT_EQ(info.arraySize, 3u);
    EXPECT_EQ(info.format, D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            EXPECT_EQ(pixel, 0xFF102030u) << x << "," << y;
        }
    surface->UnlockRect();
    surface->Release();
}

TEST_F(ReadersIntoSurfaces, JpegColourLoadsAsItsDecodedPicture) {
    const Bytes file = ReadFixture("jpeg/colour.jpg");
    DecodedImage decoded;
    qv::ImageInfo decodedInfo{};
    ASSERT_EQ(qv::DecodeImageFile(&decoded, file.data(), static_cast<std::uint32_t>(file.size()), &decodedInfo, true),
              S_OK);
    ASSERT_EQ(decoded.format, D3DFMT_X8R8G8B8);
    for (std::uint32_t y = 0; y < decoded.height; ++y)
        for (std::uint32_t x = 0; x < decoded.width; ++x)
            ASSERT_EQ(static_cast<const std::uint8_t*>(decoded.pixels)[y * decoded.rowPitch + 4 * x + 3], 0)
                << "X byte of pixel " << x << "," << y;
    const UINT w = decoded.width, h = decoded.height;
    const RECT inner{2, 3, static_cast<LONG>(w) + 2, static_cast<LONG>(h) + 3};
    struct Case {
        const char* name;
        D3DFORMAT format;
        UINT width, height;
        const RECT* destRect;
        DWORD filter;
        D3DCOLOR colorKey;
    } cases[] = {
        {"A8R8G8B8 whole", D3DFMT_A8R8G8B8, w, h, nullptr, qv::FilterNone, 0},
        {"X8R8G8B8 whole", D3DFMT_X8R8G8B8, w, h, nullptr, qv::FilterNone, 0},
        {"X8R8G8B8 into a rectangle", D3DFMT_X8R8G8B8, w + 4, h + 6, &inner, qv::FilterPoint, 0},
        {"X8R8G8B8 halved by the box filter", D3DFMT_X8R8G8B8, w / 2, h / 2, nullptr, qv::FilterBox, 0},
        {"A8R8G8B8 halved by the box filter", D3DFMT_A8R8G8B8, w / 2, h / 2, nullptr, qv::FilterBox, 0},
        {"A8R8G8B8 with a colour key", D3DFMT_A8R8G8B8, w, h, nullptr, qv::FilterNone, 0xFF000000},
        {"X8R8G8B8 dithered", D3DFMT_X8R8G8B8, w, h, nullptr, qv::FilterNone | qv::FilterDither, 0},
        {"R5G6B5 dithered", D3DFMT_R5G6B5, w, h, nullptr, qv::FilterNone | qv::FilterDither, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Ref<IDirect3DSurface9> loaded, transferred;
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(c.width, c.height, c.format, D3DPOOL_SCRATCH, &loaded, nullptr),
                  S_OK);
        ASSERT_EQ(
            device_->CreateOffscreenPlainSurface(c.width, c.height, c.format, D3DPOOL_SCRATCH, &transferred, nullptr),
            S_OK);
        qv::ImageInfo info{};
        ASSERT_EQ(qv::LoadSurfaceFromFileInMemory(loaded.get(), nullptr, c.destRect, file.data(),
                                                  static_cast<UINT>(file.size()), nullptr, c.filter, c.colorKey, &info),
                  S_OK);
        EXPECT_EQ(info.format, D3DFMT_X8R8G8B8);
        const RECT whole{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        ASSERT_EQ(qv::LoadSurfaceFromMemory(transferred.get(), nullptr, c.destRect, decoded.pixels, decoded.format,
                                            decoded.rowPitch, nullptr, &whole, c.filter, c.colorKey),
                  S_OK);
        EXPECT_TRUE(SurfaceBytes(loaded.get()) == SurfaceBytes(transferred.get()));
    }
}

}  // namespace
}  // namespace qv

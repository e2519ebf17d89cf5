// DXT and packed-pair surfaces through the loading entry points on a NULLREF
// device: DXT files written by independent tools decode like libsquish
// decodes their blocks, every block and pair format converts both ways, DXT
// to DXT with aligned boxes copies the blocks, and a small rectangle written
// into a DXT surface keeps the rest of its blocks.
#include <gtest/gtest.h>

#include <squish.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvane/surface/surface_loading.h"
#include "surface/surface_test_util.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Ref;

// An unreadable path gives an empty vector rather than an error, so each caller checks the size
// before reading the header.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes as a little-endian 32-bit value; for example 10 00 00 00 gives 16. The top byte
// is widened before the shift so that a high bit of 0x80 or more lands in an unsigned value
// instead of a shifted int. There is no bounds check, so callers first assert that the file holds
// at least 128 bytes.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Tests that run DXT and packed-pair data through LoadSurfaceFromMemory and
// LoadSurfaceFromFileInMemory on the device the test::DeviceTest base provides.
class BlockSurfaces : public test::DeviceTest {
protected:
    // Returns the surface's pixels as R, G, B, A bytes, four per pixel in row order; every
    // comparison below relies on that order.
    static Bytes Rgba(IDirect3DSurface9* surface) { return test::RgbaBytes(surface); }

    // Loads `width` x `height` pixels of `format` at `bits` into a new
    // A8R8G8B8 scratch surface and returns them as R, G, B, A bytes.
    Bytes LoadToRgba(const void* bits, D3DFORMAT format, UINT pitch, UINT width, UINT height) {
        Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(width, height, D3DFMT_A8R8G8B8);
        // The source rectangle covers the whole input and the destination rectangle is null, so
        // the sizes match and FilterNone copies the input pixel for pixel.
        const RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void; on failure the surface is still read back and compared.
        EXPECT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, bits, format, pitch, nullptr, &rect,
                                        FilterNone, 0),
                  S_OK);
        return Rgba(surface.get());
    }
};

// Largest per-byte difference over the shorter of the two buffers. Every fourth byte is alpha in
// the R, G, B, A order and is skipped when `withAlpha` is false; for example [10, 20, 30, 40]
// against [12, 20, 25, 0] gives 5 without alpha and 40 with it.
int WorstDifference(const Bytes& a, const Bytes& b, bool withAlpha) {
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (!withAlpha && i % 4 == 3) continue;
        // The subtraction promotes both bytes to int, so a negative difference is made positive by
        // std::abs instead of wrapping.
        worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
}

TEST_F(BlockSurfaces, ToolFilesDecodeLikeLibsquish) {
    // `flags` tells libsquish which block format follows the header, since it cannot read that
    // from the file.
    struct Case {
        const char* file;
        int flags;
    } cases[] = {
        {"nv_dxt1.dds", squish::kDxt1},  {"nv_dxt1a.dds", squish::kDxt1}, {"nv_dxt3.dds", squish::kDxt3},
        {"nv_dxt5_mips.dds", squish::kDxt5}, {"im_dxt1.dds", squish::kDxt1}, {"im_dxt5.dds", squish::kDxt5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadFile(std::string(QV_TEST_DATA_DIR) + "/pixel/" + c.file);
        // 128 bytes are the four-byte "DDS " magic plus the 124-byte header, as DdsHeader builds
        // it; the first level's blocks start right after.
        ASSERT_GT(file.size(), 128u);
        // Height sits at offset 12 and width at 16: magic, header size and flags come first.
        const int height = static_cast<int>(Le32(file, 12)), width = static_cast<int>(Le32(file, 16));
        Bytes reference(static_cast<std::size_t>(width) * height * 4);
        // Decodes exactly width x height pixels from the first blocks, so for the mip-chain file
        // only the top level is used as the reference.
        squish::DecompressImage(reference.data(), width, height, &file[128], c.flags);

        Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(static_cast<UINT>(width), static_cast<UINT>(height), D3DFMT_A8R8G8B8);
        ImageInfo info{};
        ASSERT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(),
                                              static_cast<UINT>(file.size()), nullptr, FilterNone, 0, &info),
                  S_OK);
        EXPECT_EQ(info.fileFormat, ImageFileFormat::Dds);
        // The two decoders round the interpolated colours differently.
        EXPECT_LE(WorstDifference(Rgba(surface.get()), reference, true), 2);
    }
}

// A cube file holds faces and a mip file holds levels after the first image; loading into a
// surface of the top size must pick the first face or level.
TEST_F(BlockSurfaces, CubeAndMipChainFilesLoadTheirFirstLevel) {
    for (const char* name : {"cube_dxt1.dds", "dxt1_mips.dds"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFile(std::string(QV_TEST_DATA_DIR) + "/readers/dds/" + name);
        ASSERT_GT(file.size(), 128u);
        const int height = static_cast<int>(Le32(file, 12)), width = static_cast<int>(Le32(file, 16));
        Bytes reference(static_cast<std::size_t>(width) * height * 4);
        // Both files are DXT1, so one flag serves both of them.
        squish::DecompressImage(reference.data(), width, height, &file[128], squish::kDxt1);
        Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(static_cast<UINT>(width), static_cast<UINT>(height), D3DFMT_A8R8G8B8);
        ASSERT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(),
                                              static_cast<UINT>(file.size()), nullptr, FilterNone, 0, nullptr),
                  S_OK);
        EXPECT_LE(WorstDifference(Rgba(surface.get()), reference, true), 2);
    }
}

// A DDS header for a file of one level: `depth` above 0 makes a volume.
Bytes DdsHeader(std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint32_t fourCC) {
    // Builds the 124-byte header after the magic: size, flags, height, width, pitch, depth, mip
    // count, 11 reserved words, the 32-byte pixel format, four caps words and one reserved word,
    // 128 bytes in all. `fourCC` takes a D3DFORMAT because the DXT and pair formats are defined as
    // their four-character codes.
    Bytes file = {'D', 'D', 'S', ' '};
    // Appends `v` low byte first, as the DDS header fields are little-endian.
    const auto u32 = [&file](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) file.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    u32(124);
    u32(0x1007 | (depth > 0 ? 0x800000 : 0));  // caps, height, width, pixel format (, depth)
    u32(height);
    u32(width);
    // Pitch or linear size is left at 0, so the loader must derive the data size from width,
    // height and format.
    u32(0);
    u32(depth);
    u32(0);  // mip levels
    // The eleven reserved words between the mip count and the pixel format.
    for (int k = 0; k < 11; ++k) u32(0);
    u32(32);  // pixel format: size, flags (four-character code), code
    u32(0x4);
    u32(fourCC);
    // Bit count and the four channel masks, unused when the format is given as a four-character
    // code.
    for (int k = 0; k < 5; ++k) u32(0);
    // Caps: the texture bit.
    u32(0x1000);
    u32(depth > 0 ? 0x200000 : 0);  // volume
    // Caps3, caps4 and the trailing reserved word, bringing the file to exactly 128 bytes.
    for (int k = 0; k < 3; ++k) u32(0);
    return file;
}

TEST_F(BlockSurfaces, DxtVolumeFileLoadsItsFirstSlice) {
    // 8 x 4 x 2 DXT5 volume: slice 0 red blocks, slice 1 blue blocks, each
    // opaque (alpha 255, 255) with c0 = c1.
    Bytes file = DdsHeader(8, 4, 2, D3DFMT_DXT5);
    // No pixel data yet, so the size is the header alone; the blocks follow at offset 128.
    ASSERT_EQ(file.size(), 128u);
    // An 8 x 4 slice is two 4 x 4 blocks, so the first two blocks are slice 0 (0xF800 is full red
    // in 5:6:5) and the last two are slice 1 (0x001F, full blue).
    for (std::uint32_t colour : {0xF800u, 0xF800u, 0x001Fu, 0x001Fu}) {
        // DXT5 layout: alpha0 and alpha1 (both 255), six bytes of alpha indices (all 0), c0 and c1
        // little-endian, and four bytes of colour indices (all 0). Every pixel therefore takes
        // alpha0 and c0.
        const std::uint8_t block[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                                        static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                        static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                        0, 0, 0, 0};
        file.insert(file.end(), block, block + 16);
    }
    Ref<IDirect3DSurface9> surface;
    *&surface = Scratch(8, 4, D3DFMT_A8R8G8B8);
    ImageInfo info{};
    ASSERT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(), static_cast<UINT>(file.size()),
                                          nullptr, FilterNone, 0, &info),
              S_OK);
    // The info describes the whole file (a volume of depth 2), while the 2D surface receives only
    // slice 0.
    EXPECT_EQ(info.resourceType, D3DRTYPE_VOLUMETEXTURE);
    EXPECT_EQ(info.depth, 2u);
    const Bytes got = Rgba(surface.get());
    // Any blue pixel would mean slice 1 data was read into the surface.
    for (std::size_t i = 0; i < got.size(); i += 4) {
        const std::uint8_t red[4] = {255, 0, 0, 255};
        EXPECT_EQ(std::memcmp(&got[i], red, 4), 0) << i / 4;
    }
}

TEST_F(BlockSurfaces, PairFormatFilesLoad) {
    // 2 x 1 pictures of a white and a black pixel.
    struct Case {
        D3DFORMAT format;
        std::array<std::uint8_t, 4> pair;
    } cases[] = {
        {D3DFMT_YUY2, {235, 128, 16, 128}},
        {D3DFMT_UYVY, {128, 235, 128, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << std::hex << c.format);
        Bytes file = DdsHeader(2, 1, 0, c.format);
        file.insert(file.end(), c.pair.begin(), c.pair.end());
        Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(2, 1, D3DFMT_A8R8G8B8);
        ASSERT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(),
                                              static_cast<UINT>(file.size()), nullptr, FilterNone, 0, nullptr),
                  S_OK);
        // The loader must stretch video-range luma to full range: 235 becomes 255 and 16 becomes
        // 0, with opaque alpha.
        EXPECT_EQ(Rgba(surface.get()), (Bytes{255, 255, 255, 255, 0, 0, 0, 255}));
    }
}

// A smooth 37 x 23 picture, alpha a gentle ramp, as A8R8G8B8 words.
std::vector<std::uint32_t> SmoothPicture(UINT width, UINT height) {
    // Red and green follow sine and cosine waves between 0 and 255, and alpha stays between 128
    // and 255. Blue is a linear ramp that never wraps at this size (at most 36 * 3 + 22 * 4 =
    // 196). For example, pixel (0, 0) is r 127, g 255, b 0, a 128, giving the word 0x807FFF00.
    std::vector<std::uint32_t> words(std::size_t{width} * height);
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            const auto r = static_cast<std::uint32_t>(127.5 + 127.5 * std::sin(x * 0.15 + y * 0.04));
            const auto g = static_cast<std::uint32_t>(127.5 + 127.5 * std::cos(y * 0.2 - x * 0.02));
            const auto b = (x * 3 + y * 4) % 256;
            const auto a = 128 + (x * 2 + y) % 128;
            words[std::size_t{y} * width + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return words;
}

TEST_F(BlockSurfaces, EveryBlockAndPairFormatConvertsBothWays) {
    constexpr UINT kWidth = 37, kHeight = 23;
    const std::vector<std::uint32_t> picture = SmoothPicture(kWidth, kHeight);
    // Reorders each A8R8G8B8 word into R, G, B, A bytes to match what LoadToRgba returns.
    Bytes source(picture.size() * 4);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        source[4 * i] = static_cast<std::uint8_t>(picture[i] >> 16);
        source[4 * i + 1] = static_cast<std::uint8_t>(picture[i] >> 8);
        source[4 * i + 2] = static_cast<std::uint8_t>(picture[i]);
        source[4 * i + 3] = static_cast<std::uint8_t>(picture[i] >> 24);
    }
    // Limits from measured runs with some room: DXT fits a line through each
    // block's colours, the pair formats share chroma or red and blue between
    // two pixels. A wrong layout or channel order lands far above them.
    struct Case {
        D3DFORMAT format;
        bool keepsAlpha;
        int worst;         // largest difference of one channel
        double meanLimit;  // mean difference over the kept channels
    } cases[] = {
        {D3DFMT_DXT1, false, 56, 7.0},     {D3DFMT_DXT2, true, 56, 7.0},       {D3DFMT_DXT3, true, 56, 7.0},
        {D3DFMT_DXT4, true, 56, 7.0},      {D3DFMT_DXT5, true, 56, 7.0},       {D3DFMT_YUY2, false, 24, 3.5},
        {D3DFMT_UYVY, false, 24, 3.5},     {D3DFMT_R8G8_B8G8, false, 24, 3.5}, {D3DFMT_G8R8_G8B8, false, 24, 3.5},
    };
    // 37 x 23 is not a multiple of the 4 x 4 DXT block, so the last block column and row are
    // partly outside the picture. The odd width also leaves the last pair of the pair formats half
    // used.
    const RECT rect{0, 0, kWidth, kHeight};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << std::hex << c.format);
        Ref<IDirect3DSurface9> surface;
        // A scratch surface in the block or pair format itself, so the first load encodes the
        // picture and LoadToRgba decodes it again.
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(kWidth, kHeight, c.format, D3DPOOL_SCRATCH, &surface, nullptr),
                  S_OK);
        ASSERT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, picture.data(), D3DFMT_A8R8G8B8, kWidth * 4,
                                        nullptr, &rect, FilterNone, 0),
                  S_OK);
        D3DLOCKED_RECT locked{};
        // The locked bits and pitch serve as the source of the decoding load; the surface stays
        // locked until the bytes have been read.
        ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        const Bytes back = LoadToRgba(locked.pBits, c.format, static_cast<UINT>(locked.Pitch), kWidth, kHeight);
        surface->UnlockRect();
        ASSERT_EQ(back.size(), source.size());
        double sum = 0;
        int worst = 0, count = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            // Formats without alpha must decode to 255. For DXT1 this also holds because every
            // picture alpha is at least 128, just over half, so no pixel becomes punch-through
            // transparent.
            if (i % 4 == 3 && !c.keepsAlpha) {
                EXPECT_EQ(back[i], 255);
                continue;
            }
            const int d = std::abs(back[i] - source[i]);
            sum += d;
            ++count;
            worst = std::max(worst, d);
        }
        EXPECT_LE(worst, c.worst);
        // `count` excludes the skipped alpha bytes, so the mean covers only the channels the
        // format keeps.
        EXPECT_LE(sum / count, c.meanLimit);
    }
}

TEST_F(BlockSurfaces, AlignedDxtBoxesAreCopiedAsBlocks) {
    // Sixteen made-up DXT5 blocks, 16 x 16 pixels; the box (4, 4, 12, 16)
    // goes to (8, 0) of a 16 x 16 DXT5 surface unchanged.
    Bytes blocks(16 * 16);
    // The bytes are deliberately not decodable pictures: any decode and re-encode would change
    // them, so a byte-exact match shows that the blocks were copied.
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Ref<IDirect3DSurface9> surface;
    // 16 blocks of 16 bytes form a 4 x 4 grid of blocks, 64 bytes per block row, which is the
    // pitch passed below.
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(16, 16, D3DFMT_DXT5, D3DPOOL_SCRATCH, &surface, nullptr), S_OK);
    // Source box: block columns 1-2, block rows 1-3. Destination: block columns 2-3, block rows
    // 0-2. Both edges lie on multiples of 4.
    const RECT from{4, 4, 12, 16};
    const RECT to{8, 0, 16, 12};
    ASSERT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, &to, blocks.data(), D3DFMT_DXT5, 64, nullptr, &from,
                                    FilterNone, 0),
              S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (int row = 0; row < 3; ++row) {
        // The DXT pitch is bytes per block row; 2 * 16 skips the first two blocks, which is pixel
        // column 8.
        const auto* got = static_cast<const std::uint8_t*>(locked.pBits) + row * locked.Pitch + 2 * 16;
        // Source block row row + 1, starting at block column 1 (offset 16): 32 bytes hold the two
        // copied blocks.
        EXPECT_EQ(std::memcmp(got, &blocks[(row + 1) * 64 + 16], 32), 0) << "block row " << row;
    }
    surface->UnlockRect();
}

TEST_F(BlockSurfaces, UnalignedDxtBoxIsConvertedNotCopied) {
    // Source: a red block and a blue block. Only columns 0-5 are transferred,
    // so the second block is decoded and encoded again: columns 6 and 7 of
    // the white destination keep their white.
    const std::uint8_t source[16] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0, 0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    Ref<IDirect3DSurface9> surface;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 4, D3DFMT_DXT1, D3DPOOL_SCRATCH, &surface, nullptr), S_OK);
    const std::vector<std::uint32_t> white(32, 0xFFFFFFFFu);
    const RECT whole{0, 0, 8, 4}, part{0, 0, 6, 4};
    // Fills the DXT1 surface with white first, so it shows which destination pixels the second
    // load touches.
    ASSERT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, white.data(), D3DFMT_A8R8G8B8, 32, nullptr,
                                    &whole, FilterNone, 0),
              S_OK);
    // Columns 4-5 cover only part of the second block, so its white columns 6-7 must be decoded,
    // merged with blue and encoded again. Blue and white are exactly DXT1's two endpoints, which
    // is why the check below can demand exact values.
    ASSERT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, &part, source, D3DFMT_DXT1, 16, nullptr, &part,
                                    FilterNone, 0),
              S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    const Bytes got = LoadToRgba(locked.pBits, D3DFMT_DXT1, static_cast<UINT>(locked.Pitch), 8, 4);
    surface->UnlockRect();
    for (UINT y = 0; y < 4; ++y) {
        for (UINT x = 0; x < 8; ++x) {
            const std::uint8_t* px = &got[(std::size_t{y} * 8 + x) * 4];
            // Red for x < 4, blue for x 4-5, white for x 6-7; alpha is not compared.
            const std::uint8_t want[3] = {static_cast<std::uint8_t>(x < 4 || x >= 6 ? 255 : 0),
                                          static_cast<std::uint8_t>(x >= 6 ? 255 : 0),
                                          static_cast<std::uint8_t>(x >= 4 ? 255 : 0)};
            EXPECT_EQ(std::memcmp(px, want, 3), 0) << x << ", " << y;
        }
    }
}

TEST_F(BlockSurfaces, SmallRectangleKeepsTheRestOfItsBlocks) {
    // A white DXT1 surface; destRect (5, 6, 9, 10) becomes black and every
    // other pixel stays white.
    constexpr UINT kSize = 16;
    Ref<IDirect3DSurface9> surface;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_DXT1, D3DPOOL_SCRATCH, &surface, nullptr),
              S_OK);
    const std::vector<std::uint32_t> white(kSize * kSize, 0xFFFFFFFFu), black(16, 0xFF000000u);
    // The target spans pixel columns 5-8 and rows 6-9, which touches block columns 1-2 and block
    // rows 1-2. Each of these four blocks is only partly covered.
    const RECT whole{0, 0, kSize, kSize}, four{0, 0, 4, 4}, target{5, 6, 9, 10};
    ASSERT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, white.data(), D3DFMT_A8R8G8B8, kSize * 4,
                                    nullptr, &whole, FilterNone, 0),
              S_OK);
    // Source is one 4 x 4 black block of words, 16 bytes per row. The `four` rectangle maps onto
    // the 4 x 4 target, so no scaling takes place.
    ASSERT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, &target, black.data(), D3DFMT_A8R8G8B8, 16, nullptr,
                                    &four, FilterNone, 0),
              S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    const Bytes got = LoadToRgba(locked.pBits, D3DFMT_DXT1, static_cast<UINT>(locked.Pitch), kSize, kSize);
    surface->UnlockRect();
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            const bool inside = x >= 5 && x < 9 && y >= 6 && y < 10;
            const std::uint8_t* px = &got[(std::size_t{y} * kSize + x) * 4];
            // Each touched block holds only black and white, which DXT1 stores exactly as its
            // endpoints, so exact 0 and 255 are required. Green and blue follow red for these two
            // colours.
            EXPECT_EQ(px[0], inside ? 0 : 255) << x << ", " << y;
            EXPECT_EQ(px[3], 255) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace qv

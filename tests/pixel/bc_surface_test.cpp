// BC4, BC5 and BC7 surfaces through the loading entry points on a NULLREF
// device, against files written and decoded by independent tools: the BC7
// blocks an outside encoder wrote must decode to exactly the picture that
// encoder decoded from them, and BC4 and BC5 blocks as Pillow decodes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pixel/block_direct_decode.h"
#include "quorvane/surface/surface_loading.h"
#include "surface/surface_test_util.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Ref;

Bytes ReadFile(const std::string& name) {
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/pixel/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The blocks of a one-level DDS file: after the 128-byte header, and after
// the 20-byte extension when the header's code is "DX10".
struct DdsBlocks {
    std::uint32_t width = 0, height = 0;
    const std::uint8_t* blocks = nullptr;
    std::size_t bytes = 0;
};

DdsBlocks ParseDds(const Bytes& file) {
    DdsBlocks out;
    if (file.size() < 128 || Le32(file, 0) != MakeFourCC('D', 'D', 'S', ' ')) return out;
    out.height = Le32(file, 12);
    out.width = Le32(file, 16);
    const std::size_t start = Le32(file, 84) == MakeFourCC('D', 'X', '1', '0') ? 148 : 128;
    if (file.size() < start) return out;
    out.blocks = file.data() + start;
    out.bytes = file.size() - start;
    return out;
}

class BcSurfaces : public test::DeviceTest {
protected:
    static Bytes Rgba(IDirect3DSurface9* surface) { return test::RgbaBytes(surface); }

    // A picture file read by the library's own reader, as R, G, B, A bytes.
    Bytes LoadPicture(const std::string& name, UINT width, UINT height) {
        const Bytes file = ReadFile(name);
        EXPECT_FALSE(file.empty()) << name;
        Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(width, height, D3DFMT_A8R8G8B8);
        EXPECT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(),
                                              static_cast<UINT>(file.size()), nullptr, FilterNone, 0, nullptr),
                  S_OK);
        return Rgba(surface.get());
    }

    // The blocks of a DDS file of `format` loaded into an A8R8G8B8 surface.
    Bytes LoadBlocks(const std::string& name, D3DFORMAT format, std::uint32_t blockBytes, DdsBlocks* dds) {
        const Bytes file = ReadFile(name);
        *dds = ParseDds(file);
        EXPECT_NE(dds->blocks, nullptr) << name;
        if (dds->blocks == nullptr) return {};
        const UINT pitch = (dds->width + 3) / 4 * blockBytes;
        if (dds->bytes < std::size_t{pitch} * ((dds->height + 3) / 4)) {
            ADD_FAILURE() << name << " is shorter than its blocks";
            return {};
        }
        Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(dds->width, dds->height, D3DFMT_A8R8G8B8);
        const RECT rect{0, 0, static_cast<LONG>(dds->width), static_cast<LONG>(dds->height)};
        EXPECT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, dds->blocks, format, pitch, nullptr, &rect,
                                        FilterNone, 0),
                  S_OK);
        return Rgba(surface.get());
    }
};

// Pixels as "x, y: ours / theirs" for the first difference, or "".
std::string FirstDifference(const Bytes& ours, const Bytes& theirs, std::uint32_t width, int tolerance) {
    if (ours.size() != theirs.size()) return "sizes differ";
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (std::abs(ours[i] - theirs[i]) > tolerance) {
            const std::size_t p = i / 4;
            return "pixel " + std::to_string(p % width) + ", " + std::to_string(p / width) + " channel " +
                   std::to_string(i % 4) + ": " + std::to_string(ours[i]) + " / " + std::to_string(theirs[i]);
        }
    }
    return "";
}

// Between them the files hold blocks of all eight modes, with and without
// alpha, rotations and index selection included.
TEST_F(BcSurfaces, Bc7FilesDecodeExactlyAsTheirEncoderDecodesThem) {
    for (const char* name : {"bc7_opaque_u4", "bc7_alpha_u0", "bc7_alpha_u2", "bc7_alpha_u6", "bc7_alpha_c"}) {
        SCOPED_TRACE(name);
        DdsBlocks dds;
        const Bytes ours = LoadBlocks(std::string(name) + ".dds", QVFMT_BC7, 16, &dds);
        Bytes theirs = LoadPicture(std::string(name) + "_rgb.png", dds.width, dds.height);
        const bool opaque = std::string(name).find("opaque") != std::string::npos;
        if (!opaque) {
            // The encoder writes alpha as a grey picture beside the colours.
            const Bytes alpha = LoadPicture(std::string(name) + "_alpha.png", dds.width, dds.height);
            for (std::size_t i = 3; i < theirs.size() && i < alpha.size(); i += 4) theirs[i] = alpha[i - 3];
        }
        ASSERT_EQ(ours.size(), 32u * 32u * 4u);
        EXPECT_EQ(FirstDifference(ours, theirs, dds.width, 0), "");
    }
}

// Pillow rounds the interpolated values down where we round to nearest, so
// the two may differ by one step.
TEST_F(BcSurfaces, Bc4AndBc5FilesDecodeAsPillowDecodesThem) {
    struct Case {
        const char* name;
        D3DFORMAT format;
        std::uint32_t blockBytes;
    } cases[] = {{"bc4", D3DFMT_ATI1, 8}, {"bc5", D3DFMT_ATI2, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsBlocks dds;
        Bytes ours = LoadBlocks(std::string(c.name) + ".dds", c.format, c.blockBytes, &dds);
        Bytes theirs = LoadPicture(std::string(c.name) + "_pillow.png", dds.width, dds.height);
        ASSERT_EQ(ours.size(), 32u * 32u * 4u);
        // Pillow reads BC4 as grey: compare its value with our red; green
        // and blue are 0 and alpha 255 in ours.
        for (std::size_t i = 0; i < ours.size(); i += 4) {
            if (c.format == D3DFMT_ATI1) {
                EXPECT_EQ(ours[i + 1], 0);
                theirs[i + 1] = 0;
                theirs[i + 2] = 0;
            }
            EXPECT_EQ(ours[i + 2], 0);
            EXPECT_EQ(ours[i + 3], 255);
        }
        EXPECT_EQ(FirstDifference(ours, theirs, dds.width, 1), "");
    }
}


// PSNR over the channels `first` to `last` (0 R ... 3 A) of two pictures.
double Psnr(const Bytes& a, const Bytes& b, int first, int last) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int c = static_cast<int>(i % 4);
        if (c < first || c > last) continue;
        sum += (a[i] - b[i]) * (a[i] - b[i]);
        ++count;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum);
}

// A picture with alpha and odd sizes (partial blocks at the right and
// bottom) loaded into a surface of each format we encode, and back into
// A8R8G8B8: the channels the format holds come back close; signed formats
// store the picture's 0..1 as -1..1 and give it back.
TEST_F(BcSurfaces, PicturesRoundTripThroughEveryEncodedFormat) {
    const Bytes file = ReadFile("source.png");
    ASSERT_FALSE(file.empty());
    constexpr UINT kWidth = 37, kHeight = 23;
    const Bytes original = LoadPicture("source.png", kWidth, kHeight);
    struct Case {
        D3DFORMAT format;
        int first, last;  // channels the format holds
        double minimumPsnr;
    } cases[] = {
        // This picture is hard: sharp ramps in every channel (the outside
        // encoder's best setting reaches 33 dB over RGBA in BC7).
        {D3DFMT_ATI1, 0, 0, 39.0}, {QVFMT_BC4S, 0, 0, 39.0}, {D3DFMT_ATI2, 0, 1, 39.0},
        {QVFMT_BC5S, 0, 1, 39.0},  {QVFMT_BC7, 0, 3, 30.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.format));
        Ref<IDirect3DSurface9> blocks;
        *&blocks = Scratch(kWidth, kHeight, c.format);
        ASSERT_TRUE(blocks);
        ASSERT_EQ(LoadSurfaceFromFileInMemory(blocks.get(), nullptr, nullptr, file.data(),
                                              static_cast<UINT>(file.size()), nullptr, FilterNone, 0, nullptr),
                  S_OK);
        Ref<IDirect3DSurface9> back;
        *&back = Scratch(kWidth, kHeight, D3DFMT_A8R8G8B8);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(blocks->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        const RECT rect{0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
        EXPECT_EQ(LoadSurfaceFromMemory(back.get(), nullptr, nullptr, locked.pBits, c.format,
                                        static_cast<UINT>(locked.Pitch), nullptr, &rect, FilterNone, 0),
                  S_OK);
        blocks->UnlockRect();
        const Bytes pixels = Rgba(back.get());
        EXPECT_GE(Psnr(pixels, original, c.first, c.last), c.minimumPsnr);
        // Channels the format does not hold read 0 (blue) and 1 (alpha).
        for (std::size_t i = 0; c.last < 3 && i < pixels.size(); i += 4) {
            ASSERT_EQ(pixels[i + 3], 255);
            if (c.last < 2) {
                ASSERT_EQ(pixels[i + 2], c.format == QVFMT_BC4S || c.format == QVFMT_BC5S ? 128 : 0);
            }
        }
    }
}


// The direct block decoders write exactly the bytes of the transfer through
// float rows, for blocks of every mode (pseudo-random bytes).
TEST_F(BcSurfaces, DirectBlockDecodersMatchTheTransfer) {
    constexpr UINT kWidth = 32, kHeight = 16;
    Bytes blocks(std::size_t{kWidth / 4} * (kHeight / 4) * 16);
    std::uint32_t state = 5;
    for (std::uint8_t& b : blocks) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    for (std::size_t i = 0; i < blocks.size(); i += 16) blocks[i] |= static_cast<std::uint8_t>(1u << (i / 16 % 8));
    struct Case {
        D3DFORMAT source, destination;
        std::uint32_t bytesPerPixel;
    } cases[] = {{QVFMT_BC7, D3DFMT_A8R8G8B8, 4},
                 {QVFMT_BC7, D3DFMT_A8B8G8R8, 4},
                 {QVFMT_BC6H, D3DFMT_A16B16G16R16F, 8},
                 {QVFMT_BC6S, D3DFMT_A16B16G16R16F, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.source));
        const detail::BlockRowDecoder decode = detail::FindDirectBlockDecoder(c.source, c.destination);
        ASSERT_NE(decode, nullptr);
        const std::uint32_t pitch = kWidth * c.bytesPerPixel;
        Bytes direct(std::size_t{pitch} * kHeight);
        for (UINT by = 0; by < kHeight / 4; ++by)
            decode(&blocks[std::size_t{by} * (kWidth / 4) * 16], kWidth / 4, &direct[std::size_t{by} * 4 * pitch], pitch);

        Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(kWidth, kHeight, c.destination);
        const RECT rect{0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
        ASSERT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, blocks.data(), c.source, kWidth / 4 * 16,
                                        nullptr, &rect, FilterNone, 0),
                  S_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        for (UINT y = 0; y < kHeight; ++y)
            EXPECT_EQ(std::memcmp(static_cast<const std::uint8_t*>(locked.pBits) + std::size_t{y} * locked.Pitch,
                                  &direct[std::size_t{y} * pitch], pitch),
                      0)
                << "row " << y;
        surface->UnlockRect();
    }
    EXPECT_EQ(detail::FindDirectBlockDecoder(QVFMT_BC7, D3DFMT_X8R8G8B8), nullptr);
}


// Blocks between surfaces of the same format are copied, not decoded and
// encoded again; a picture halved by the box filter into a BC7 surface is
// the halved picture, encoded.
TEST_F(BcSurfaces, SameFormatCopiesBlocksAndFiltersReachTheEncoders) {
    DdsBlocks dds;
    const Bytes file = ReadFile("bc7_alpha_u6.dds");
    dds = ParseDds(file);
    ASSERT_NE(dds.blocks, nullptr);
    const RECT whole{0, 0, 32, 32};
    Ref<IDirect3DSurface9> copy;
    *&copy = Scratch(32, 32, QVFMT_BC7);
    ASSERT_EQ(LoadSurfaceFromMemory(copy.get(), nullptr, nullptr, dds.blocks, QVFMT_BC7, 8 * 16, nullptr, &whole,
                                    FilterNone, 0),
              S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(std::memcmp(static_cast<const std::uint8_t*>(locked.pBits) + row * locked.Pitch,
                              dds.blocks + row * 8 * 16, 8 * 16),
                  0)
            << "block row " << row;
    copy->UnlockRect();

    // A 32 x 32 ramp along x (a line through RGBA, which one subset holds
    // well) halved into 16 x 16: through BC7, and directly.
    std::vector<std::uint32_t> argb(32 * 32);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            argb[y * 32 + x] = (255u - 2 * x) << 24 | (8 * x) << 16 | (4 * x + y % 2) << 8 | (255u - 8 * x);
    Ref<IDirect3DSurface9> halved, reference;
    *&halved = Scratch(16, 16, QVFMT_BC7);
    *&reference = Scratch(16, 16, D3DFMT_A8R8G8B8);
    for (IDirect3DSurface9* target : {halved.get(), reference.get()})
        ASSERT_EQ(LoadSurfaceFromMemory(target, nullptr, nullptr, argb.data(), D3DFMT_A8R8G8B8, 32 * 4, nullptr, &whole,
                                        FilterBox, 0),
                  S_OK);
    ASSERT_EQ(halved->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    Ref<IDirect3DSurface9> back;
    *&back = Scratch(16, 16, D3DFMT_A8R8G8B8);
    const RECT quarter{0, 0, 16, 16};
    EXPECT_EQ(LoadSurfaceFromMemory(back.get(), nullptr, nullptr, locked.pBits, QVFMT_BC7,
                                    static_cast<UINT>(locked.Pitch), nullptr, &quarter, FilterNone, 0),
              S_OK);
    halved->UnlockRect();
    EXPECT_GE(Psnr(Rgba(back.get()), Rgba(reference.get()), 0, 3), 40.0);
}

}  // namespace
}  // namespace qv

// The pair and block row codecs: pair bytes typed from the published layouts,
// the caches of the DXT codec (edge padding, partial blocks kept, incomplete
// block rows dropped) and the colour keys of both.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pixel/dxt_blocks.h"
#include "pixel/pixel_codec.h"

namespace qv {
namespace {

using CodecPtr = std::unique_ptr<PixelCodec>;
using Bytes = std::vector<std::uint8_t>;

PixelRegion Region(void* bits, D3DFORMAT format, std::uint32_t rowPitch, PixelBox extent, PixelBox box,
                   std::uint32_t slicePitch = 0) {
    PixelRegion region;
    region.bits = bits;
    region.format = format;
    region.rowPitch = rowPitch;
    region.slicePitch = slicePitch;
    region.extent = extent;
    region.box = box;
    return region;
}

CodecPtr Make(const PixelRegion& region) { return CreatePixelCodec(region); }

void ExpectNear(const FloatPixel& got, const FloatPixel& want, float tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_NEAR(got.a, want.a, tolerance) << what;
}

TEST(BlockCodec, EveryBlockAndPairFormatHasACodecWithoutPixelSize) {
    std::uint8_t memory[64] = {};
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_ATI1,
                             QVFMT_BC4S, D3DFMT_ATI2, QVFMT_BC5S, QVFMT_BC6H, QVFMT_BC6S, QVFMT_BC7, D3DFMT_YUY2,
                             D3DFMT_UYVY, D3DFMT_R8G8_B8G8, D3DFMT_G8R8_G8B8}) {
        const PixelBox box{0, 0, 4, 4, 0, 1};
        CodecPtr codec = Make(Region(memory, format, 16, box, box));
        ASSERT_NE(codec, nullptr) << format;
        EXPECT_FALSE(codec->hasPixelSize());
        EXPECT_EQ(codec->origin(), memory);
        EXPECT_EQ(codec->width(), 4u);
    }
}

// ---- pairs ----

constexpr float k1Over255 = 1.0f / 255.0f;

struct PairCase {
    const char* name;
    D3DFORMAT format;
    std::array<std::uint8_t, 4> bytes;  // one pair, in memory order
    FloatPixel first, second;           // decoded
};

const PairCase kPairCases[] = {
    {"YUY2 black", D3DFMT_YUY2, {16, 128, 16, 128}, {0, 0, 0, 1}, {0, 0, 0, 1}},
    {"YUY2 white", D3DFMT_YUY2, {235, 128, 235, 128}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"UYVY black and white", D3DFMT_UYVY, {128, 16, 128, 235}, {0, 0, 0, 1}, {1, 1, 1, 1}},
    {"R8G8_B8G8: G0 R G1 B", D3DFMT_R8G8_B8G8, {10, 20, 30, 40},
     {20 * k1Over255, 10 * k1Over255, 40 * k1Over255, 1}, {20 * k1Over255, 30 * k1Over255, 40 * k1Over255, 1}},
    {"G8R8_G8B8: R G0 B G1", D3DFMT_G8R8_G8B8, {20, 10, 40, 30},
     {20 * k1Over255, 10 * k1Over255, 40 * k1Over255, 1}, {20 * k1Over255, 30 * k1Over255, 40 * k1Over255, 1}},
};

TEST(PairCodec, PublishedLayoutsBothWays) {
    for (const PairCase& c : kPairCases) {
        std::array<std::uint8_t, 4> memory = c.bytes;
        const PixelBox box{0, 0, 2, 1, 0, 1};
        FloatPixel row[2] = {};
        Make(Region(memory.data(), c.format, 4, box, box))->DecodeRow(0, 0, row);
        ExpectNear(row[0], c.first, 1e-6f, c.name);
        ExpectNear(row[1], c.second, 1e-6f, c.name);

        memory.fill(0xEE);
        {
            CodecPtr codec = Make(Region(memory.data(), c.format, 4, box, box));
            FloatPixel in[2] = {c.first, c.second};
            codec->EncodeRow(0, 0, in);
        }  // the row is written when the codec goes
        EXPECT_EQ(memory, c.bytes) << c.name;
    }
}

TEST(PairCodec, YuvEdges) {
    // Y = 0 lies below black and clamps to 0.
    std::array<std::uint8_t, 4> memory = {0, 128, 16, 128};
    const PixelBox box{0, 0, 2, 1, 0, 1};
    FloatPixel row[2] = {};
    Make(Region(memory.data(), D3DFMT_YUY2, 4, box, box))->DecodeRow(0, 0, row);
    ExpectNear(row[0], {0, 0, 0, 1}, 0, "Y = 0");

    // A pair takes U and V from its first pixel: red then blue gives red's U, V.
    {
        CodecPtr codec = Make(Region(memory.data(), D3DFMT_YUY2, 4, box, box));
        FloatPixel in[2] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
        codec->EncodeRow(0, 0, in);
    }
    // Red: Y = trunc(65.481 + 0.5) + 16 = 81, U = trunc(-37.797 + 0.5) + 128 = 91, V = trunc(112.5) + 128 = 240.
    // Blue: Y = trunc(24.966 + 0.5) + 16 = 41.
    EXPECT_EQ(memory, (std::array<std::uint8_t, 4>{81, 91, 41, 240}));
}

TEST(PairCodec, R8G8B8G8LosesTheSecondPixelsRedAndBlue) {
    std::array<std::uint8_t, 4> memory{};
    const PixelBox box{0, 0, 2, 1, 0, 1};
    {
        CodecPtr codec = Make(Region(memory.data(), D3DFMT_R8G8_B8G8, 4, box, box));
        FloatPixel in[2] = {{1, 0.5f, 0, 1}, {0, 0.25f, 1, 1}};
        codec->EncodeRow(0, 0, in);
    }
    EXPECT_EQ(memory, (std::array<std::uint8_t, 4>{128, 255, 64, 0}));
}

TEST(PairCodec, OddLeftKeepsThePartnerPixel) {
    // Two pairs; the box covers pixels 1 and 2, so pixels 0 and 3 are partners
    // kept from memory, and the first pair takes its U and V from pixel 0.
    std::array<std::uint8_t, 8> memory = {100, 110, 50, 150, 60, 120, 200, 130};
    const PixelBox extent{0, 0, 4, 1, 0, 1};
    const PixelBox box{1, 0, 3, 1, 0, 1};
    {
        CodecPtr codec = Make(Region(memory.data(), D3DFMT_YUY2, 8, extent, box));
        FloatPixel in[2] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
        codec->EncodeRow(0, 0, in);
    }
    EXPECT_NEAR(memory[0], 100, 1);  // pixel 0's Y
    EXPECT_NEAR(memory[1], 110, 1);  // U of pixel 0
    EXPECT_EQ(memory[2], 235);       // pixel 1: white
    EXPECT_NEAR(memory[3], 150, 1);  // V of pixel 0
    EXPECT_EQ(memory[4], 235);       // pixel 2: white, with its own U, V
    EXPECT_EQ(memory[5], 128);
    EXPECT_NEAR(memory[6], 200, 1);  // pixel 3's Y
    EXPECT_EQ(memory[7], 128);
}

TEST(PairCodec, ColourKeyIsComparedExactly) {
    std::array<std::uint8_t, 4> memory = {255, 0, 254, 0};  // R8G8_B8G8: g 255 then 254, r = b = 0
    const PixelBox box{0, 0, 2, 1, 0, 1};
    PixelRegion region = Region(memory.data(), D3DFMT_R8G8_B8G8, 4, box, box);
    region.colorKey = 0xFF00FF00;  // opaque green
    FloatPixel row[2] = {};
    Make(region)->DecodeRow(0, 0, row);
    ExpectNear(row[0], {0, 0, 0, 0}, 0, "keyed");
    ExpectNear(row[1], {0, 254 * k1Over255, 0, 1}, 0, "one step off the key");
}

// ---- blocks ----

using Pixels = std::array<FloatPixel, 16>;

// Pixel (x, y) of a test picture: every pixel differs.
FloatPixel Picture(std::uint32_t x, std::uint32_t y) {
    return {static_cast<float>(x) / 7.0f, static_cast<float>(y) / 7.0f, static_cast<float>((x * 3 + y) % 8) / 7.0f,
            1.0f};
}

TEST(DxtCodec, SixBySixPadsFromColumnsAndRowsFourFiveFourFive) {
    // 6 x 6 DXT1: 2 x 2 blocks, 16 bytes per block row.
    std::vector<std::uint8_t> memory(32, 0xCD);
    const PixelBox box{0, 0, 6, 6, 0, 1};
    {
        CodecPtr codec = Make(Region(memory.data(), D3DFMT_DXT1, 16, box, box));
        for (std::uint32_t y = 0; y < 6; ++y) {
            FloatPixel row[6];
            for (std::uint32_t x = 0; x < 6; ++x) row[x] = Picture(x, y);
            codec->EncodeRow(y, 0, row);
        }
    }
    static constexpr std::uint32_t kPadded[4] = {4, 5, 4, 5};
    for (std::uint32_t by = 0; by < 2; ++by) {
        for (std::uint32_t bx = 0; bx < 2; ++bx) {
            Pixels expected;
            for (std::uint32_t i = 0; i < 16; ++i) {
                const std::uint32_t x = bx == 0 ? i % 4 : kPadded[i % 4];
                const std::uint32_t y = by == 0 ? i / 4 : kPadded[i / 4];
                expected[i] = Picture(x, y);
            }
            std::uint8_t block[8];
            detail::EncodeDxt1Block(block, expected.data(), false, BlockQuality::Fast);
            EXPECT_EQ(std::memcmp(block, &memory[by * 16 + bx * 8], 8), 0) << "block " << bx << ", " << by;
        }
    }
}

// An 8 x 8 DXT5 surface of white blocks, each c0 = c1 = white, alpha 255.
std::vector<std::uint8_t> WhiteDxt5() {
    static constexpr std::uint8_t kWhite[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    std::vector<std::uint8_t> memory(64);
    for (std::size_t i = 0; i < 4; ++i) std::memcpy(&memory[16 * i], kWhite, 16);
    return memory;
}

TEST(DxtCodec, SmallBoxKeepsTheRestOfItsBlock) {
    std::vector<std::uint8_t> memory = WhiteDxt5();
    const std::vector<std::uint8_t> before = memory;
    const PixelBox extent{0, 0, 8, 8, 0, 1};
    const PixelBox box{5, 5, 7, 7, 0, 1};  // 2 x 2 in the middle of block (1, 1)
    {
        CodecPtr codec = Make(Region(memory.data(), D3DFMT_DXT5, 32, extent, box));
        for (std::uint32_t y = 0; y < 2; ++y) {
            FloatPixel row[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
            codec->EncodeRow(y, 0, row);
        }
    }
    EXPECT_EQ(std::memcmp(memory.data(), before.data(), 48), 0) << "the other blocks are untouched";
    Pixels decoded;
    detail::DecodeDxt5Block(decoded.data(), &memory[48]);
    for (std::uint32_t i = 0; i < 16; ++i) {
        const bool inBox = (i % 4 == 1 || i % 4 == 2) && (i / 4 == 1 || i / 4 == 2);
        const float v = inBox ? 0.0f : 1.0f;
        ExpectNear(decoded[i], {v, v, v, 1}, 1e-6f, inBox ? "written" : "kept");
    }
}

TEST(DxtCodec, IncompleteBlockRowIsDropped) {
    std::vector<std::uint8_t> memory = WhiteDxt5();
    const std::vector<std::uint8_t> before = memory;
    const PixelBox box{0, 0, 8, 8, 0, 1};
    {
        CodecPtr codec = Make(Region(memory.data(), D3DFMT_DXT5, 32, box, box));
        FloatPixel row[8] = {};
        for (std::uint32_t y = 0; y < 7; ++y) codec->EncodeRow(y, 0, row);
        // Block row 0 is complete and written; block row 1 misses its last row.
        EXPECT_NE(memory[8], 0xFF);
    }
    EXPECT_EQ(std::memcmp(&memory[32], &before[32], 32), 0);
}

TEST(DxtCodec, DecodesRowsOfBlocksAcrossSlices) {
    // Two slices of 4 x 8 DXT1, each block solid: slice s, block row r has
    // colour c0 = c1 = 0x0841 * (1 + r + 2 s).
    std::vector<std::uint8_t> memory(32, 0);
    for (std::uint32_t s = 0; s < 2; ++s) {
        for (std::uint32_t r = 0; r < 2; ++r) {
            const std::uint32_t c = 0x0841 * (1 + r + 2 * s);
            std::uint8_t* block = &memory[16 * s + 8 * r];
            block[0] = block[2] = static_cast<std::uint8_t>(c);
            block[1] = block[3] = static_cast<std::uint8_t>(c >> 8);
        }
    }
    const PixelBox box{1, 2, 3, 7, 0, 2};  // rows 2-6 of both slices, columns 1-2
    CodecPtr codec = Make(Region(memory.data(), D3DFMT_DXT1, 8, {0, 0, 4, 8, 0, 2}, box, 16));
    ASSERT_NE(codec, nullptr);
    for (std::uint32_t s = 0; s < 2; ++s) {
        for (std::uint32_t y = 0; y < 5; ++y) {
            FloatPixel row[2] = {};
            codec->DecodeRow(y, s, row);
            const std::uint32_t blockRow = (y + 2) / 4;
            const float k = static_cast<float>(1 + blockRow + 2 * s);
            ExpectNear(row[0], {k / 31.0f, 2 * k / 63.0f, k / 31.0f, 1}, 1e-6f, "left");
            EXPECT_EQ(std::memcmp(&row[0], &row[1], sizeof(FloatPixel)), 0);
        }
    }
}

TEST(DxtCodec, ColourKeyOfOpaqueBlack) {
    // DXT1: index 0 black, index 1 white, index 3 transparent black (c0 <= c1).
    std::uint8_t dxt1[8] = {0x00, 0x00, 0xFF, 0xFF, 0x34, 0, 0, 0};  // pixels 0-3: 0, 1, 3, 0
    // DXT3: all black; alphas 15, 14, 0, 15 in the top row.
    std::uint8_t dxt3[16] = {0xEF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        D3DFORMAT format;
        std::uint8_t* bits;
        std::array<bool, 4> keyed;
    };
    const Case cases[] = {
        {"DXT1", D3DFMT_DXT1, dxt1, {true, false, false, true}},
        {"DXT3", D3DFMT_DXT3, dxt3, {true, false, false, true}},
    };
    for (const Case& c : cases) {
        const PixelBox box{0, 0, 4, 1, 0, 1};
        PixelRegion region = Region(c.bits, c.format, 16, {0, 0, 4, 4, 0, 1}, box);
        region.colorKey = 0xFF000000;
        FloatPixel keyed[4], plain[4];
        Make(region)->DecodeRow(0, 0, keyed);
        region.colorKey = 0;
        Make(region)->DecodeRow(0, 0, plain);
        for (int x = 0; x < 4; ++x) {
            if (c.keyed[x]) {
                ExpectNear(keyed[x], {0, 0, 0, 0}, 0, c.name);
            } else {
                EXPECT_EQ(std::memcmp(&keyed[x], &plain[x], sizeof(FloatPixel)), 0) << c.name << " pixel " << x;
            }
        }
    }
}

}  // namespace
}  // namespace qv

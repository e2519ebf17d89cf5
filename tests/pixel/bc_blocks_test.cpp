// BC4, BC5 and BC6H blocks typed by hand from the published bit layouts, and
// the values they decode to, worked out by hand from the formats' rules (BC7
// is checked against an outside encoder's pictures in bc_surface_test). Then
// the encoders: exact on constant blocks, determinism, quality on pictures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pixel/bc6h_blocks.h"
#include "pixel/bc7_blocks.h"
#include "pixel/bc_blocks.h"

namespace qv::detail {
namespace {

using Block = std::array<std::uint8_t, 16>;

// ---- BC4 and BC5 ----

struct ChannelCase {
    const char* name;
    DecodeBlockFunction decode;
    Block block;
    int pixels;                 // pixels checked, from pixel 0
    float red[4], green[4];     // expected; green is 0 for one-channel blocks
};

// Index bits start at byte 2, three a pixel, pixel 0 lowest.
const ChannelCase kChannelCases[] = {
    {"unsigned, first end point greater: eight steps", DecodeBc4Block,
     {200, 100, 0x88, 0x0E},  // indices 0, 1, 2, 7
     4, {200 / 255.0f, 100 / 255.0f, 1300 / 7.0f / 255.0f, 800 / 7.0f / 255.0f}, {}},
    {"unsigned, first end point not greater: six steps, then 0 and 1", DecodeBc4Block,
     {100, 200, 0xF2, 0x01},  // indices 2, 6, 7
     3, {120 / 255.0f, 0.0f, 1.0f}, {}},
    {"signed, 127 over -127: eight steps", DecodeBc4sBlock,
     {0x7F, 0x81, 0x88},  // indices 0, 1, 2
     3, {1.0f, -1.0f, 5.0f / 7.0f}, {}},
    {"signed, -128 under -127: six steps, -128 reads -1, index 7 reads 1", DecodeBc4sBlock,
     {0x80, 0x81, 0x37},  // indices 7, 6
     2, {1.0f, -1.0f}, {}},
    {"two unsigned channels: red block then green block", DecodeBc5Block,
     {200, 100, 0x88, 0x0E, 0, 0, 0, 0, 100, 200, 0xF2, 0x01},
     3, {200 / 255.0f, 100 / 255.0f, 1300 / 7.0f / 255.0f}, {120 / 255.0f, 0.0f, 1.0f}},
    {"two signed channels", DecodeBc5sBlock,
     {0x80, 0x81, 0x37, 0, 0, 0, 0, 0, 0x7F, 0x81, 0x88},
     2, {1.0f, -1.0f}, {1.0f, -1.0f}},
};

TEST(BcBlocks, ChannelBlocksDecodeToTheirPalettes) {
    for (const ChannelCase& c : kChannelCases) {
        SCOPED_TRACE(c.name);
        FloatPixel px[16];
        ASSERT_EQ(c.decode(px, c.block.data()), S_OK);
        for (int i = 0; i < c.pixels; ++i) {
            EXPECT_NEAR(px[i].r, c.red[i], 1e-6f) << i;
            EXPECT_NEAR(px[i].g, c.green[i], 1e-6f) << i;
            EXPECT_EQ(px[i].b, 0.0f);
            EXPECT_EQ(px[i].a, 1.0f);
        }
    }
}

// ---- BC6H ----

struct HalfCase {
    const char* name;
    bool isSigned;
    Block block;
    // Expected R, G, B half floats of pixels 0, 1 and 2.
    std::uint16_t rgb[3][3];
};

const HalfCase kHalfCases[] = {
    // Mode 00011: one subset, 10-bit end points as stored. w = 0x3FF in
    // every channel widens to 0xFFFF, x = 0; pixel 1 has index 15 (x),
    // pixel 2 index 8 (weight 34): (30 x 0xFFFF + 32) >> 6 = 30720; halves
    // are v x 31 >> 6: 0x7BFF and 0x3A20.
    {"one subset, unsigned: ends and a middle step", false,
     {0xE3, 0xFF, 0xFF, 0xFF, 0x07, 0, 0, 0, 0xF0, 0x08},
     {{0x7BFF, 0x7BFF, 0x7BFF}, {0, 0, 0}, {0x3A20, 0x3A20, 0x3A20}}},
    // The same mode signed: w = 0x1FF (511, the largest) widens to 0x7FFF,
    // x = 0x200 (-512) to -0x7FFF; halves are |v| x 31 >> 5 with the sign.
    {"one subset, signed: largest and smallest", true,
     {0xE3, 0xBF, 0xFF, 0xFE, 0x03, 0x10, 0x40, 0, 0xF1},
     {{0x7BFF, 0x7BFF, 0x7BFF}, {0xFBFF, 0xFBFF, 0xFBFF}, {0x7BFF, 0x7BFF, 0x7BFF}}},
    // Mode 00: two subsets, w of 10 bits, x, y, z differences of 5 bits.
    // Red w = 512 (bit 14), x = +1 (bit 35), y = -1 (bits 65-69), z = 0;
    // partition 0 puts pixel 2 in subset 1. Widened: 512 -> 32800, 513 ->
    // 32864, 511 -> 32736; halves 15887, 15918 (pixel 1, index 7), 15856.
    {"two subsets with differences from the first end point", false,
     {0, 0x40, 0, 0, 0x08, 0, 0, 0, 0x3E, 0, 0x70},
     {{0x3E0F, 0, 0}, {0x3E2E, 0, 0}, {0x3DF0, 0, 0}}},
    // Mode 01111: 16-bit w whose top six bits are stored highest first:
    // bit 39 is red w's bit 15, so w = 0x8000 and x = w; half 15872.
    {"one subset, 16-bit end points with reversed top bits", false,
     {0x0F, 0, 0, 0, 0x80},
     {{0x3E00, 0, 0}, {0x3E00, 0, 0}, {0x3E00, 0, 0}}},
    // 10011 is one of the four reserved mode codes.
    {"reserved mode reads black", false,
     {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
};

TEST(BcBlocks, HalfFloatBlocksDecodeToTheHandWorkedHalves) {
    for (const HalfCase& c : kHalfCases) {
        SCOPED_TRACE(c.name);
        std::uint16_t rgb[48];
        DecodeBc6hHalves(rgb, c.block.data(), c.isSigned);
        for (int i = 0; i < 3; ++i)
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(rgb[3 * i + ch], c.rgb[i][ch]) << "pixel " << i << " channel " << ch;
    }
}

TEST(BcBlocks, HalfFloatBlockFunctionsGiveFloatsWithAlphaOne) {
    // 0x7BFF is 65504, 0x3A20 is 0.765625, 0xFBFF is -65504.
    FloatPixel px[16];
    ASSERT_EQ(DecodeBc6hBlock(px, kHalfCases[0].block.data()), S_OK);
    EXPECT_EQ(px[0].r, 65504.0f);
    EXPECT_EQ(px[2].g, 0.765625f);
    EXPECT_EQ(px[0].a, 1.0f);
    ASSERT_EQ(DecodeBc6sBlock(px, kHalfCases[1].block.data()), S_OK);
    EXPECT_EQ(px[1].b, -65504.0f);
}

// ---- BC7 ----

TEST(BcBlocks, Bc7BlockWithoutModeReadsTransparentBlack) {
    const Block block = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::uint8_t rgba[64];
    std::memset(rgba, 0x55, sizeof rgba);
    DecodeBc7Rgba8(rgba, block.data());
    for (std::uint8_t v : rgba) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace qv::detail

// BC4, BC5 and BC6H blocks typed by hand from the published bit layouts, and
// the values they decode to, worked out by hand from the formats' rules (BC7
// is checked against an outside encoder's pictures in bc_surface_test). Then
// the encoders: exact on constant blocks, determinism, quality on pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pixel/bc6h_blocks.h"
#include "pixel/bc7_blocks.h"
#include "pixel/bc7_encoder.h"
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

// The decoder's results over 65536 pseudo-random blocks of each form (every
// mode, reserved codes included), folded into an FNV-1a digest of the
// halves' bytes. The digests were taken from the decoder before it built
// palettes: any change to what a block decodes to shows here. The R, G, B, A
// form is the R, G, B halves with alpha 1.
TEST(BcBlocks, HalfFloatDecodingKeepsItsResultsOverRandomBlocks) {
    const struct {
        bool isSigned;
        std::uint64_t digest;
    } cases[] = {{false, 0xeb80a2c10d989b71ull}, {true, 0x2680129a81fc31f3ull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isSigned ? "signed" : "unsigned");
        std::uint32_t state = 2024;
        std::uint64_t digest = 1469598103934665603ull;
        for (int n = 0; n < 65536; ++n) {
            Block block;
            for (std::uint8_t& b : block) {
                state = state * 1664525u + 1013904223u;
                b = static_cast<std::uint8_t>(state >> 24);
            }
            std::uint16_t rgb[48], rgba[64];
            DecodeBc6hHalves(rgb, block.data(), c.isSigned);
            DecodeBc6hRgbaHalves(rgba, block.data(), c.isSigned);
            for (int i = 0; i < 16; ++i) {
                for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(rgba[4 * i + ch], rgb[3 * i + ch]) << "block " << n;
                ASSERT_EQ(rgba[4 * i + 3], 0x3C00) << "block " << n;
            }
            for (const std::uint16_t v : rgb)
                for (int k = 0; k < 2; ++k) {
                    digest ^= (v >> (8 * k)) & 0xFFu;
                    digest *= 1099511628211ull;
                }
        }
        EXPECT_EQ(digest, c.digest);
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


// ---- encoders ----

using Settings = Bc7EncodeSettings;
constexpr Settings kFast{Settings::Level::Fast};
constexpr Settings kQuality{Settings::Level::Quality};

// A block of one colour comes back exactly: every byte value in every
// channel of BC7, every step of BC4 and BC5 in both ranges.
TEST(BcEncoders, OneColourBlocksAreExact) {
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t colour[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                                        static_cast<std::uint8_t>(v * 7), static_cast<std::uint8_t>(v * 13)};
        std::uint8_t rgba[64], back[64], block[16];
        for (int i = 0; i < 64; ++i) rgba[i] = colour[i % 4];
        for (const Settings& settings : {kFast, kQuality}) {
            EncodeBc7Rgba8(block, rgba, settings);
            DecodeBc7Rgba8(back, block);
            ASSERT_EQ(std::memcmp(back, rgba, 64), 0) << "BC7 colour " << v;
        }
    }
    struct Case {
        EncodeBlockFunction encode;
        DecodeBlockFunction decode;
        int low, high;
        float scale;
    } cases[] = {{EncodeBc4Block, DecodeBc4Block, 0, 255, 255.0f},
                 {EncodeBc4sBlock, DecodeBc4sBlock, -127, 127, 127.0f},
                 {EncodeBc5Block, DecodeBc5Block, 0, 255, 255.0f},
                 {EncodeBc5sBlock, DecodeBc5sBlock, -127, 127, 127.0f}};
    for (const Case& c : cases) {
        for (int v = c.low; v <= c.high; ++v) {
            const float x = static_cast<float>(v) / c.scale, y = static_cast<float>(c.high + c.low - v) / c.scale;
            FloatPixel in[16], out[16];
            for (FloatPixel& p : in) p = {x, y, 0.0f, 1.0f};
            for (const BlockQuality quality : {BlockQuality::Fast, BlockQuality::Normal, BlockQuality::Best}) {
                std::uint8_t block[16];
                ASSERT_EQ(c.encode(block, in, false, quality), S_OK);
                ASSERT_EQ(c.decode(out, block), S_OK);
                const bool two = c.encode == EncodeBc5Block || c.encode == EncodeBc5sBlock;
                for (const FloatPixel& p : out) {
                    ASSERT_EQ(p.r, x) << v << " at level " << static_cast<int>(quality);
                    if (two) {
                        ASSERT_EQ(p.g, y) << v << " at level " << static_cast<int>(quality);
                    }
                }
            }
        }
    }
}

// The signed encoders never write -128, the second way of saying -1; values
// beyond the range are clamped.
TEST(BcEncoders, SignedChannelsStayInRange) {
    FloatPixel in[16];
    for (int i = 0; i < 16; ++i) in[i] = {i % 2 ? -3.0f : 0.25f, -1.0f, 0.0f, 1.0f};
    for (const BlockQuality quality : {BlockQuality::Fast, BlockQuality::Normal, BlockQuality::Best}) {
        std::uint8_t block[16];
        ASSERT_EQ(EncodeBc5sBlock(block, in, false, quality), S_OK);
        for (int k : {0, 1, 8, 9}) EXPECT_NE(block[k], 0x80) << k;
        FloatPixel out[16];
        ASSERT_EQ(DecodeBc5sBlock(out, block), S_OK);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(out[i].r, i % 2 ? -1.0f : 0.25f, 0.5f / 127.0f) << i;
            EXPECT_EQ(out[i].g, -1.0f) << i;
        }
    }
}

// Grain and gradients: both settings give the same bytes on every run, an
// opaque block keeps alpha 255 everywhere, and the error stays small.
TEST(BcEncoders, Bc7BlocksOfNoiseAreOpaqueRepeatableAndClose) {
    std::uint32_t state = 99;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 24);
    };
    for (int trial = 0; trial < 200; ++trial) {
        const bool opaque = trial % 2 == 0;
        std::uint8_t rgba[64];
        const int base[4] = {next(), next(), next(), next()};
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 4; ++c) {
                const int v = base[c] / 2 + (i % 4) * 12 + (i / 4) * 5 * c + next() % 16;
                rgba[4 * i + c] = static_cast<std::uint8_t>(c == 3 && opaque ? 255 : std::min(v, 255));
            }
        for (const Settings& settings : {kFast, kQuality}) {
            std::uint8_t block[16], again[16], back[64];
            EncodeBc7Rgba8(block, rgba, settings);
            EncodeBc7Rgba8(again, rgba, settings);
            ASSERT_EQ(std::memcmp(block, again, 16), 0);
            DecodeBc7Rgba8(back, block);
            double squares = 0;
            for (int i = 0; i < 64; ++i) {
                if (opaque && i % 4 == 3) {
                    ASSERT_EQ(back[i], 255) << "trial " << trial;
                }
                squares += (back[i] - rgba[i]) * (back[i] - rgba[i]);
            }
            // Noise of 16 steps: a root mean square error well under 8.
            EXPECT_LT(std::sqrt(squares / 64), 8.0) << "trial " << trial;
        }
    }
}


// Smooth blocks with a little grain, as photographs give. The fast setting
// (mode 6 alone) rounds its end points for the indices it found and walks
// those of its worse blocks a step toward the least-squares fit: its summed squared error stays below what the
// setting reached when it rounded each end point to its nearest step (71808
// opaque, 110985 translucent, measured on these blocks) and within reach of
// the quality setting, which also tries two-subset modes. Opaque blocks keep
// alpha 255; translucent ones exercise the rounding's p-bit choice.
TEST(BcEncoders, Bc7FastSettingKeepsUpWithTheQualitySettingOnSmoothBlocks) {
    const struct {
        bool opaque;
        double nearestRounding;
    } cases[] = {{true, 71808}, {false, 110985}};
    for (const auto& [opaque, nearestRounding] : cases) {
        SCOPED_TRACE(opaque ? "opaque" : "translucent");
        std::uint32_t state = 7;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<int>(state >> 24);
        };
        double total[2] = {};
        for (int trial = 0; trial < 400; ++trial) {
            std::uint8_t rgba[64];
            int base[4], slope[4][2];
            for (int c = 0; c < 4; ++c) {
                base[c] = 40 + next() % 150;
                slope[c][0] = next() % 9 - 4;
                slope[c][1] = next() % 9 - 4;
            }
            for (int i = 0; i < 16; ++i)
                for (int c = 0; c < 4; ++c)
                    rgba[4 * i + c] = static_cast<std::uint8_t>(
                        c == 3 && opaque ? 255 : base[c] + slope[c][0] * (i % 4) + slope[c][1] * (i / 4) + next() % 3);
            const Settings settings[2] = {kFast, kQuality};
            for (int s = 0; s < 2; ++s) {
                std::uint8_t block[16], back[64];
                EncodeBc7Rgba8(block, rgba, settings[s]);
                DecodeBc7Rgba8(back, block);
                for (int i = 0; i < 64; ++i) {
                    if (opaque && i % 4 == 3) {
                        ASSERT_EQ(back[i], 255) << "trial " << trial;
                    }
                    total[s] += (back[i] - rgba[i]) * (back[i] - rgba[i]);
                }
            }
        }
        EXPECT_LT(total[0], nearestRounding);
        EXPECT_LT(total[0], 1.8 * total[1]);
    }
}

// The simple half-float encoder: a ramp over one octave (16 steps between
// its ends in the half-float bits, about 2% of the value each) comes back
// within a step; the
// signed form keeps signs, the unsigned form reads negatives as 0.
TEST(BcEncoders, HalfFloatBlocksKeepTheirValuesClosely) {
    FloatPixel in[16], out[16];
    for (int i = 0; i < 16; ++i) {
        const float v = 1.0f + static_cast<float>(i) / 16.0f;
        in[i] = {v, 2.0f * v, 1.5f, 1.0f};
    }
    std::uint8_t block[16];
    ASSERT_EQ(EncodeBc6hBlock(block, in, false, BlockQuality::Fast), S_OK);
    ASSERT_EQ(DecodeBc6hBlock(out, block), S_OK);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(out[i].r, in[i].r, 0.025f * in[i].r) << i;
        EXPECT_NEAR(out[i].g, in[i].g, 0.025f * in[i].g) << i;
        EXPECT_NEAR(out[i].b, in[i].b, 0.02f) << i;  // end points step about 2% apart
        EXPECT_EQ(out[i].a, 1.0f);
    }
    for (int i = 0; i < 16; ++i) in[i] = {i % 2 ? -2.0f : 3.0f, -0.5f, 0.0f, 1.0f};
    ASSERT_EQ(EncodeBc6sBlock(block, in, false, BlockQuality::Fast), S_OK);
    ASSERT_EQ(DecodeBc6sBlock(out, block), S_OK);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(out[i].r, in[i].r, 0.1f) << i;
        EXPECT_NEAR(out[i].g, -0.5f, 0.02f) << i;
        EXPECT_NEAR(out[i].b, 0.0f, 0.001f) << i;
    }
    ASSERT_EQ(EncodeBc6hBlock(block, in, false, BlockQuality::Fast), S_OK);
    ASSERT_EQ(DecodeBc6hBlock(out, block), S_OK);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(out[i].r, i % 2 ? 0.0f : 3.0f, 0.1f) << i;
        EXPECT_EQ(out[i].g, 0.0f) << i;
    }
}

}  // namespace
}  // namespace qv::detail

// DXT blocks: hand-typed blocks from the published layouts and what they
// decode to, then the encoder's fixed cases, determinism and quality.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pixel/dxt_blocks.h"

namespace qv::detail {
namespace {

using Block = std::array<std::uint8_t, 16>;
using Pixels = std::array<FloatPixel, 16>;

// Reciprocals for the 5-bit, 4-bit and 8-bit channel steps. The expected values multiply by them,
// and ExpectPixel's 1e-6 tolerance covers the rounding difference from a decoder that divides.
constexpr float k1Over31 = 1.0f / 31.0f;
constexpr float k1Over15 = 1.0f / 15.0f;
constexpr float k1Over255 = 1.0f / 255.0f;

// One hand-typed block, the decoder for its format, and the pixels it must give.
struct DecodeCase {
    const char* name;
    DecodeBlockFunction decode;
    Block block;
    // Expected pixels 0 to 3 (the block's top row); rows 1-3 repeat it in
    // every case below except where `lastPixel` says otherwise.
    std::array<FloatPixel, 4> top;
    // Lets one pixel differ from the repeated top row; -1 means none does.
    int lastPixel;    // pixel checked against `last`, or -1
    FloatPixel last;
};

// Indices 0x E4 E4 E4 E4: each row holds indices 0, 1, 2, 3.
const DecodeCase kDecodeCases[] = {
    {"DXT1 four colours: white to black in thirds", DecodeDxt1Block,
     {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4},
     {{{1, 1, 1, 1}, {0, 0, 0, 1}, {0.6666666f, 0.6666666f, 0.6666666f, 1}, {0.3333333f, 0.3333333f, 0.3333333f, 1}}},
     -1, {}},
    {"DXT1 c0 = c1: three colours, index 3 transparent black", DecodeDxt1Block,
     {0x00, 0xF8, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4},
     {{{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 0}}}, -1, {}},
    {"DXT1 c0 < c1: index 2 halfway", DecodeDxt1Block,
     {0x00, 0x00, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4},
     {{{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 0.5f, 1}, {0, 0, 0, 0}}}, -1, {}},
    {"DXT3 three-colour colour half: index 3 black with the explicit alpha", DecodeDxt3Block,
     {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     {{{0, 0, 0, 0}, {0, 0, 0, 1 * k1Over15}, {0, 0, 0, 2 * k1Over15}, {0, 0, 0, 3 * k1Over15}}},
     15, {0, 0, 0, 1}},
    {"DXT5 alpha0 = alpha1: six steps, indices 6 and 7 give 0 and 1", DecodeDxt5Block,
     // pixel i of each row: alpha index 6, 7, 0, 1 -> 110 111 000 001
     {0x80, 0x80, 0x3E, 0xE2, 0x23, 0x3E, 0xE2, 0x23, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00},
     {{{1, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 0, 128 * k1Over255}, {1, 0, 0, 128 * k1Over255}}}, -1, {}},
    {"DXT5 alpha0 > alpha1: eight steps", DecodeDxt5Block,
     // indices 0, 1, 2, 7 -> 000 001 010 111
     {0xFF, 0x00, 0x88, 0x8E, 0xE8, 0x88, 0x8E, 0xE8, 0xE0, 0x07, 0xE0, 0x07, 0x00, 0x00, 0x00, 0x00},
     {{{0, 1, 0, 1}, {0, 1, 0, 0}, {0, 1, 0, 6.0f / 7.0f}, {0, 1, 0, 1.0f / 7.0f}}}, -1, {}},
    {"DXT2: colours divided by alpha, clamped at 1, zero alpha gives black", DecodeDxt2Block,
     // alpha nibbles 8, 8, 0, 15; colour c0 = (24, 0, 8) / 31 everywhere
     {0x88, 0xF0, 0x88, 0xF0, 0x88, 0xF0, 0x88, 0xF0, 0x08, 0xC0, 0x08, 0xC0, 0x00, 0x00, 0x00, 0x00},
     {{{1, 0, (8 * k1Over31) * (1.0f / (8 * k1Over15)), 8 * k1Over15},
       {1, 0, (8 * k1Over31) * (1.0f / (8 * k1Over15)), 8 * k1Over15},
       {0, 0, 0, 0},
       {24 * k1Over31, 0, 8 * k1Over31, 1}}}, -1, {}},
};

// Compares each channel within 1e-6, so the expected values can be written as fractions like 2/3
// instead of exact floats.
void ExpectPixel(const FloatPixel& got, const FloatPixel& want, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, 1e-6f) << where;
    EXPECT_NEAR(got.g, want.g, 1e-6f) << where;
    EXPECT_NEAR(got.b, want.b, 1e-6f) << where;
    EXPECT_NEAR(got.a, want.a, 1e-6f) << where;
}

TEST(DxtBlockDecode, PublishedLayouts) {
    for (const DecodeCase& c : kDecodeCases) {
        Pixels out{};
        c.decode(out.data(), c.block.data());
        for (int i = 0; i < 16; ++i) {
            // Pixel i lies in column i % 4, and every row of the test blocks repeats the top row's
            // indices.
            FloatPixel want = c.top[i % 4];
            if (i == c.lastPixel) want = c.last;
            // The DXT3 case counts its alphas up through the whole block.
            if (c.decode == DecodeDxt3Block) want.a = static_cast<float>(i) * k1Over15;
            ExpectPixel(out[i], want, std::string(c.name) + ", pixel " + std::to_string(i));
        }
    }
}

// All sixteen pixels set to `p`.
Pixels Solid(FloatPixel p) {
    Pixels out;
    out.fill(p);
    return out;
}

// The block starts zeroed and DXT1 encoders fill only its first 8 bytes. That is why the DXT1
// expectations list 8 bytes and let the rest default to zero.
Block Encode(EncodeBlockFunction encode, const Pixels& pixels, bool dither = false,
             BlockQuality quality = BlockQuality::Fast) {
    Block block{};
    encode(block.data(), pixels.data(), dither, quality);
    return block;
}

TEST(DxtBlockEncode, FixedCases) {
    // Sixteen pixels below half alpha: the all-transparent DXT1 block.
    EXPECT_EQ(Encode(EncodeDxt1Block, Solid({0.3f, 0.6f, 0.9f, 0.4f})),
              (Block{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Sixteen identical opaque pixels: c0 = c1, indices 0.
    EXPECT_EQ(Encode(EncodeDxt1Block, Solid({1, 0, 0, 1})), (Block{0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}));
    // Solid opaque red in DXT5: alpha0 = alpha1 = 255 with alpha indices 0, then the same colour
    // half as DXT1.
    EXPECT_EQ(Encode(EncodeDxt5Block, Solid({1, 0, 0, 1})),
              (Block{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}));

    // Alphas exactly 0 and 1: alpha0 = 255, alpha1 = 0, opaque index 0,
    // transparent index 1 (pixels 1 and 14 transparent).
    Pixels binary = Solid({0, 0, 0, 1});
    binary[1].a = 0;
    binary[14].a = 0;
    const Block b = Encode(EncodeDxt5Block, binary);
    EXPECT_EQ(b[0], 255);
    EXPECT_EQ(b[1], 0);
    // Alpha indices are 3 bits per pixel from bit 0 of byte 2. Pixel 1 with index 1 sets bit 3,
    // giving byte 2 = 0x08. Pixel 14 sets bit 42, which is bit 2 of byte 7, giving 0x04.
    EXPECT_EQ((Block{b[2], b[3], b[4], b[5], b[6], b[7]}), (Block{0x08, 0, 0, 0, 0, 0x04}));
    Pixels back{};
    DecodeDxt5Block(back.data(), b.data());
    // Exact equality works because alpha0 = 255 decodes to 1.0 and alpha1 = 0 decodes to 0.0.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i].a, binary[i].a) << i;

    // Alphas 0 and 0.5 only: 128, 128, index 6 for the zeros, 0 for the halves.
    Pixels halves = Solid({0, 0, 0, 0.5f});
    halves[0].a = 0;
    const Block h = Encode(EncodeDxt5Block, halves);
    // Pixel 0 takes index 6 in its three bits of byte 2, giving 6. With alpha0 = alpha1 the
    // decoder's index 6 gives 0, as in the decode cases.
    EXPECT_EQ((Block{h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]}), (Block{128, 128, 6, 0, 0, 0, 0, 0}));

    // DXT3 alpha nibbles round halves up: 0.5 * 15 + 0.5 = 8.
    const Block d3 = Encode(EncodeDxt3Block, Solid({0, 0, 0, 0.5f}));
    // Each of the 16 nibbles is 8, so all eight alpha bytes read 0x88.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(d3[k], 0x88) << k;
}

TEST(DxtBlockEncode, ThreeColourModeForTransparentPixels) {
    Pixels pixels{};
    // Red steps through 0, 1/3, 2/3 and 1 along every row, while green, blue and alpha are fixed.
    for (int i = 0; i < 16; ++i) pixels[i] = {static_cast<float>(i % 4) / 3.0f, 0.5f, 0.25f, 1.0f};
    // Alpha 0.2 is below half, so pixel 5 must come out transparent. Only the three-colour mode
    // can do that while keeping the other pixels opaque.
    pixels[5].a = 0.2f;
    const Block block = Encode(EncodeDxt1Block, pixels);
    const std::uint32_t c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
    // c0 <= c1 selects three-colour mode, where index 3 is transparent black.
    EXPECT_LE(c0, c1);
    Pixels back{};
    DecodeDxt1Block(back.data(), block.data());
    EXPECT_EQ(back[5].a, 0.0f);
    for (int i = 0; i < 16; ++i) {
        if (i == 5) continue;
        EXPECT_EQ(back[i].a, 1.0f) << i;
        // Three colours cannot hit all four reds exactly, hence the loose 0.2 tolerance.
        EXPECT_NEAR(back[i].r, pixels[i].r, 0.2f) << i;
    }
}

// Smooth pseudo-random blocks: varied but not noise.
std::vector<Pixels> SampleBlocks(int count) {
    std::vector<Pixels> blocks(static_cast<std::size_t>(count));
    std::uint32_t seed = 12345;
    // A linear congruential step. The top 24 bits of the seed are scaled into [0, 1), which a
    // float holds exactly.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (Pixels& block : blocks) {
        const FloatPixel a{next(), next(), next(), next()}, d{next() * 0.3f, next() * 0.3f, next() * 0.3f, next()};
        for (int i = 0; i < 16; ++i) {
            // i % 4 + i / 4 runs from 0 to 6 across the block's diagonal, so t goes from 0 to 1.
            // Each block is a base colour plus a slope of at most 0.3, with up to 0.05 noise on
            // red and green.
            const float t = static_cast<float>(i % 4 + i / 4) / 6.0f;
            const float n = next() * 0.05f;
            // Values never go below 0, so only the top needs clamping. Alpha is halved, which
            // keeps many alphas under 0.5.
            block[i] = {std::fmin(a.r + d.r * t + n, 1.0f), std::fmin(a.g + d.g * t + n, 1.0f),
                        std::fmin(a.b + d.b * t, 1.0f), std::fmin(a.a * 0.5f + d.a * t * 0.5f, 1.0f)};
        }
    }
    return blocks;
}

TEST(DxtBlockEncode, DeterministicWithAndWithoutDither) {
    const EncodeBlockFunction encoders[] = {EncodeDxt1Block, EncodeDxt2Block, EncodeDxt3Block, EncodeDxt4Block,
                                            EncodeDxt5Block};
    // The seed is fixed, so every call returns the same blocks; SampleBlocks(200) begins with
    // these same 20.
    const std::vector<Pixels> blocks = SampleBlocks(20);
    for (EncodeBlockFunction encode : encoders) {
        for (BlockQuality quality : {BlockQuality::Fast, BlockQuality::Normal, BlockQuality::Best}) {
            for (bool dither : {false, true}) {
                for (const Pixels& p : blocks) {
                    // Kept for checking afterwards that the encoder only reads its input.
                    const Pixels copy = p;
                    const Block first = Encode(encode, p, dither, quality);
                    Encode(encode, blocks[0], dither, quality);  // nothing carries over between blocks
                    EXPECT_EQ(Encode(encode, p, dither, quality), first);
                    EXPECT_EQ(std::memcmp(copy.data(), p.data(), sizeof(Pixels)), 0) << "the pixels are not modified";
                }
            }
        }
    }
}

// Root mean square error over r, g, b (and a) after a round trip.
TEST(DxtBlockEncode, RoundTripQuality) {
    struct Codec {
        const char* name;
        EncodeBlockFunction encode;
        DecodeBlockFunction decode;
        bool alpha;
        double maxRms;
    };
    const Codec codecs[] = {
        {"DXT1", EncodeDxt1Block, DecodeDxt1Block, false, 0.03},
        {"DXT3", EncodeDxt3Block, DecodeDxt3Block, true, 0.03},
        {"DXT5", EncodeDxt5Block, DecodeDxt5Block, true, 0.03},
    };
    // Same seed as the determinism test, so the thresholds apply to a fixed set of blocks.
    const std::vector<Pixels> blocks = SampleBlocks(200);
    for (const Codec& c : codecs) {
        for (bool dither : {false, true}) {
            double sum = 0, alphaSum = 0;
            // `p` is a copy, so forcing alpha for DXT1 leaves `blocks` untouched for the next
            // codec.
            for (Pixels p : blocks) {
                // The DXT1 encoder makes pixels below half alpha transparent black, as FixedCases
                // shows. Forcing opacity keeps that rule from dominating the colour error.
                if (!c.alpha) for (FloatPixel& px : p) px.a = 1;
                Pixels back{};
                // Encode uses Fast quality here, so the limits hold for the lowest quality
                // setting.
                c.decode(back.data(), Encode(c.encode, p, dither).data());
                for (int i = 0; i < 16; ++i) {
                    sum += std::pow(back[i].r - p[i].r, 2) + std::pow(back[i].g - p[i].g, 2) +
                           std::pow(back[i].b - p[i].b, 2);
                    alphaSum += std::pow(back[i].a - p[i].a, 2);
                }
            }
            // Pixel count. The colour sum spans three channels and is divided by 3n; the alpha sum
            // spans one and is divided by n.
            const double n = 16.0 * static_cast<double>(blocks.size());
            EXPECT_LT(std::sqrt(sum / (3 * n)), c.maxRms) << c.name << " dither " << dither;
            EXPECT_LT(std::sqrt(alphaSum / n), c.maxRms) << c.name << " dither " << dither;
        }
    }
}

}  // namespace
}  // namespace qv::detail

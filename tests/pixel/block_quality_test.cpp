// The block encoders' quality levels: Fast gives the stored blocks of the
// quick fit byte for byte, the wider levels reach the known optimum of
// hand-made blocks, an opaque DXT1 block never gains a transparent texel at
// any level, and the quality a transfer's options ask for is the one its
// blocks get, whichever thread runs it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "block_fixture_input.h"
#include "pixel/bc_blocks.h"
#include "pixel/dxt_blocks.h"
#include "pixel/pixel_codec.h"
#include "quorvane/image/load_error.h"
#include "quorvane/pixel/block_quality.h"
#include "quorvane/platform/d3d9.h"
#include "quorvane/surface/surface_loading.h"

namespace qv::detail {
namespace {

using Pixels = std::array<FloatPixel, 16>;
using Block = std::array<std::uint8_t, 16>;

constexpr BlockQuality kLevels[] = {BlockQuality::Fast, BlockQuality::Normal, BlockQuality::Best};
constexpr BlockQuality kWideLevels[] = {BlockQuality::Normal, BlockQuality::Best};

const char* Name(BlockQuality q) {
    return q == BlockQuality::Fast ? "Fast" : (q == BlockQuality::Normal ? "Normal" : "Best");
}

Block Encode(EncodeBlockFunction encode, const Pixels& pixels, BlockQuality quality, bool dither = false) {
    Block block{};
    encode(block.data(), pixels.data(), dither, quality);
    return block;
}

// Pixels from 8-bit values, row by row.
Pixels FromBytes(const std::array<std::array<int, 3>, 16>& rgb, float alpha = 1.0f) {
    Pixels p;
    for (int i = 0; i < 16; ++i)
        p[i] = {static_cast<float>(rgb[i][0]) / 255.0f, static_cast<float>(rgb[i][1]) / 255.0f,
                static_cast<float>(rgb[i][2]) / 255.0f, alpha};
    return p;
}

// Largest channel difference over r, g, b on the 0..255 scale, and the sum of
// squares.
struct Error {
    double max = 0, squares = 0;
};

Error ColorError(const Pixels& in, const Pixels& out) {
    Error e;
    for (int i = 0; i < 16; ++i) {
        for (double d : {in[i].r - out[i].r, in[i].g - out[i].g, in[i].b - out[i].b}) {
            d *= 255.0;
            e.max = std::max(e.max, std::fabs(d));
            e.squares += d * d;
        }
    }
    return e;
}

// ---- Fast is the quick fit of before, byte for byte ----

TEST(BlockQuality, FastGivesTheStoredBlocks) {
    const std::string path = std::string(QV_TEST_DATA_DIR) + "/pixel/fast_blocks.bin";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    std::vector<std::uint8_t> stored(1 << 17);
    stored.resize(std::fread(stored.data(), 1, stored.size(), file));
    std::fclose(file);

    struct Encoder {
        const char* name;
        EncodeBlockFunction encode;
        std::size_t bytes;
        bool dither;
    };
    // The order the fixture was written in.
    const Encoder encoders[] = {
        {"DXT1", EncodeDxt1Block, 8, false},  {"DXT1 dither", EncodeDxt1Block, 8, true},
        {"DXT2", EncodeDxt2Block, 16, false}, {"DXT2 dither", EncodeDxt2Block, 16, true},
        {"DXT3", EncodeDxt3Block, 16, false}, {"DXT3 dither", EncodeDxt3Block, 16, true},
        {"DXT4", EncodeDxt4Block, 16, false}, {"DXT4 dither", EncodeDxt4Block, 16, true},
        {"DXT5", EncodeDxt5Block, 16, false}, {"DXT5 dither", EncodeDxt5Block, 16, true},
        {"BC4", EncodeBc4Block, 8, false},    {"BC5", EncodeBc5Block, 16, false},
        {"BC7", EncodeBc7Block, 16, false},
    };
    std::size_t offset = 0;
    for (const Encoder& e : encoders) {
        int differing = 0;
        for (int n = 0; n < test::kFixtureBlocks; ++n, offset += e.bytes) {
            ASSERT_LE(offset + e.bytes, stored.size()) << "the fixture is short";
            const Block block = Encode(e.encode, test::FixtureBlock(n), BlockQuality::Fast, e.dither);
            if (std::memcmp(block.data(), stored.data() + offset, e.bytes) != 0) ++differing;
        }
        EXPECT_EQ(differing, 0) << e.name << ": blocks that differ from the stored ones";
    }
    EXPECT_EQ(offset, stored.size());
}

// ---- the wider levels reach known optima ----

struct OptimumCase {
    const char* name;
    std::array<std::array<int, 3>, 16> rgb;
    double maxChannelError;  // on the 0..255 scale, at Normal and Best
};

const OptimumCase kOptimumCases[] = {
    // Both colours are 5:6:5 values: the end points themselves.
    {"two colours, red and blue",
     {{{255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}, {255, 0, 0},
       {255, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {255, 0, 0}, {255, 0, 0}}},
     0.5},
    {"two colours, dark and light green",
     {{{0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0},
       {8, 251, 66}, {8, 251, 66}, {8, 251, 66}, {8, 251, 66}, {8, 251, 66}, {8, 251, 66}, {8, 251, 66},
       {8, 251, 66}}},
     0.6},
    // Black, white and the two thirds between them.
    {"four greys on the palette line",
     {{{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}, {0, 0, 0}, {85, 85, 85}, {170, 170, 170},
       {255, 255, 255}, {0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}, {0, 0, 0}, {85, 85, 85},
       {170, 170, 170}, {255, 255, 255}}},
     0.5},
    // One colour that no 5:6:5 value holds: a palette third reaches it
    // within a unit or so.
    {"one colour between the steps",
     {{{123, 61, 194}, {123, 61, 194}, {123, 61, 194}, {123, 61, 194}, {123, 61, 194}, {123, 61, 194},
       {123, 61, 194}, {123, 61, 194}, {123, 61, 194}, {123, 61, 194}, {123, 61, 194}, {123, 61, 194},
       {123, 61, 194}, {123, 61, 194}, {123, 61, 194}, {123, 61, 194}}},
     1.5},
    // Sixteen steps of grey: four palette colours over the range, so no
    // pixel is further than about a sixth of it from one.
    {"grey ramp",
     {{{0, 0, 0}, {17, 17, 17}, {34, 34, 34}, {51, 51, 51}, {68, 68, 68}, {85, 85, 85}, {102, 102, 102},
       {119, 119, 119}, {136, 136, 136}, {153, 153, 153}, {170, 170, 170}, {187, 187, 187}, {204, 204, 204},
       {221, 221, 221}, {238, 238, 238}, {255, 255, 255}}},
     36.0},
};

TEST(BlockQuality, WideLevelsReachKnownOptima) {
    const EncodeBlockFunction encoders[] = {EncodeDxt1Block, EncodeDxt5Block};
    for (const OptimumCase& c : kOptimumCases) {
        const Pixels in = FromBytes(c.rgb);
        for (EncodeBlockFunction encode : encoders) {
            const DecodeBlockFunction decode = encode == EncodeDxt1Block ? DecodeDxt1Block : DecodeDxt5Block;
            Pixels fast{};
            decode(fast.data(), Encode(encode, in, BlockQuality::Fast).data());
            const double fastSquares = ColorError(in, fast).squares;
            double previous = fastSquares;
            for (BlockQuality q : kWideLevels) {
                Pixels out{};
                decode(out.data(), Encode(encode, in, q).data());
                const Error e = ColorError(in, out);
                EXPECT_LE(e.max, c.maxChannelError) << c.name << " at " << Name(q);
                // Each level is at least as good as the one below it.
                EXPECT_LE(e.squares, previous + 1e-3) << c.name << " at " << Name(q);
                previous = e.squares;
            }
        }
    }
}

// Over many blocks of every kind the wider levels lose to the quick fit
// nowhere in sum, and Best is at least as good as Normal.
TEST(BlockQuality, WideLevelsLowerTheErrorOverMixedBlocks) {
    double squares[3] = {0, 0, 0};
    for (int n = 0; n < test::kFixtureBlocks; ++n) {
        Pixels in = test::FixtureBlock(n);
        for (FloatPixel& p : in) p.a = 1.0f;
        for (int level = 0; level < 3; ++level) {
            Pixels out{};
            DecodeDxt1Block(out.data(), Encode(EncodeDxt1Block, in, kLevels[level]).data());
            squares[level] += ColorError(in, out).squares;
        }
    }
    EXPECT_LT(squares[1], squares[0] * 0.9) << "Normal against Fast";
    EXPECT_LE(squares[2], squares[1]) << "Best against Normal";
}

// ---- Best reaches the optimum of two-colour blocks ----

// The least squared error any opaque DXT1 block can give two colours, by
// brute force: whatever the end points, each colour takes some palette
// position, and with the positions held every channel's error depends on that
// channel's two fields alone, so trying every pair of positions (either mode)
// and every pair of fields per channel finds the optimum.
double TwoColorOptimum(const std::array<int, 3>& first, int firstCount, const std::array<int, 3>& second) {
    const int secondCount = 16 - firstCount;
    double optimum = 1e30;
    for (int steps : {4, 3}) {
        for (int p = 0; p < steps; ++p) {
            for (int q = 0; q < steps; ++q) {
                double total = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    const int max = ch == 1 ? 63 : 31;
                    double channelBest = 1e30;
                    for (int a = 0; a <= max; ++a) {
                        for (int b = 0; b <= max; ++b) {
                            const int lo = ch == 1 ? (a << 2) | (a >> 4) : (a << 3) | (a >> 2);
                            const int hi = ch == 1 ? (b << 2) | (b >> 4) : (b << 3) | (b >> 2);
                            const int palette4[4] = {lo, (2 * lo + hi) / 3, (lo + 2 * hi) / 3, hi};
                            const int palette3[3] = {lo, (lo + hi) / 2, hi};
                            const int* palette = steps == 4 ? palette4 : palette3;
                            const double d0 = first[static_cast<std::size_t>(ch)] - palette[p];
                            const double d1 = second[static_cast<std::size_t>(ch)] - palette[q];
                            channelBest = std::min(channelBest, firstCount * d0 * d0 + secondCount * d1 * d1);
                        }
                    }
                    total += channelBest;
                }
                optimum = std::min(optimum, total);
            }
        }
    }
    return optimum;
}

struct TwoColorCase {
    const char* name;
    std::array<int, 3> first;
    int firstCount;  // pixels of the first colour; the rest have the second
    std::array<int, 3> second;
};

// Colours of a posterised picture beside each other, few of one: blocks
// where the end points through the two colours, walked a step at a time, stop
// short of the optimum.
const TwoColorCase kTwoColorCases[] = {
    {"one red beside crimson", {255, 0, 0}, 1, {255, 0, 63}},
    {"three dark reds beside dark crimson", {191, 0, 0}, 3, {191, 0, 63}},
    {"one crimson beside dark crimson", {255, 0, 63}, 1, {191, 0, 63}},
    {"one red beside dark red", {255, 0, 0}, 1, {191, 0, 0}},
    {"pink beside one crimson", {255, 63, 63}, 15, {255, 0, 63}},
    {"pink and crimson", {255, 63, 63}, 6, {255, 0, 63}},
    {"two near greys", {100, 100, 100}, 9, {107, 107, 107}},
};

TEST(BlockQuality, BestReachesTheOptimumOfTwoColorBlocks) {
    for (const TwoColorCase& c : kTwoColorCases) {
        std::array<std::array<int, 3>, 16> rgb{};
        // The two colours interleaved, so their order in the block is no help.
        for (int i = 0, placed = 0; i < 16; ++i) {
            const bool first = placed < c.firstCount && (i % 2 == 0 || 16 - i <= c.firstCount - placed);
            rgb[static_cast<std::size_t>(i)] = first ? c.first : c.second;
            placed += first ? 1 : 0;
        }
        const Block block = Encode(EncodeDxt1Block, FromBytes(rgb), BlockQuality::Best);
        // Decoded as the integer formulas give it, which Best aims at.
        const int c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
        std::array<std::array<int, 3>, 4> palette{};
        for (int ch = 0; ch < 3; ++ch) {
            const int shift = ch == 0 ? 11 : (ch == 1 ? 5 : 0), bits = ch == 1 ? 6 : 5;
            const int f0 = (c0 >> shift) & ((1 << bits) - 1), f1 = (c1 >> shift) & ((1 << bits) - 1);
            const int e0 = bits == 6 ? (f0 << 2) | (f0 >> 4) : (f0 << 3) | (f0 >> 2);
            const int e1 = bits == 6 ? (f1 << 2) | (f1 >> 4) : (f1 << 3) | (f1 >> 2);
            const auto at = static_cast<std::size_t>(ch);
            palette[0][at] = e0;
            palette[1][at] = e1;
            palette[2][at] = c0 > c1 ? (2 * e0 + e1) / 3 : (e0 + e1) / 2;
            palette[3][at] = c0 > c1 ? (e0 + 2 * e1) / 3 : 0;
        }
        const std::uint32_t indices = static_cast<std::uint32_t>(block[4] | block[5] << 8 | block[6] << 16) |
                                      static_cast<std::uint32_t>(block[7]) << 24;
        double squares = 0;
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t index = (indices >> (2 * i)) & 3;
            ASSERT_TRUE(c0 > c1 || index != 3) << c.name << ": no transparent texel";
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const double d = rgb[static_cast<std::size_t>(i)][ch] - palette[index][ch];
                squares += d * d;
            }
        }
        EXPECT_EQ(squares, TwoColorOptimum(c.first, c.firstCount, c.second)) << c.name;
    }
}

// ---- DXT1 transparency ----

struct OpaqueCase {
    const char* name;
    std::array<std::array<int, 3>, 16> rgb;
};

// Blocks where a transparent black texel would be the cheap answer: black
// and near-black texels beside colours, the three-colour mode's midpoint
// being tempting.
const OpaqueCase kOpaqueCases[] = {
    {"black and white",
     {{{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0},
       {255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255},
       {0, 0, 0}, {255, 255, 255}}}},
    {"all black",
     {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
       {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
    {"near-black noise",
     {{{1, 0, 2}, {3, 1, 0}, {0, 2, 1}, {2, 3, 3}, {0, 0, 1}, {4, 2, 0}, {1, 1, 1}, {0, 3, 2}, {2, 0, 0},
       {1, 4, 1}, {3, 3, 0}, {0, 1, 4}, {2, 2, 2}, {0, 0, 0}, {4, 0, 3}, {1, 2, 0}}}},
    {"black beside two saturated colours",
     {{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 0}, {255, 0, 0},
       {0, 255, 0}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 0}}}},
    {"dark texels in a bright gradient",
     {{{2, 2, 2}, {200, 180, 160}, {210, 190, 170}, {220, 200, 180}, {3, 1, 2}, {205, 185, 165},
       {215, 195, 175}, {225, 205, 185}, {1, 3, 1}, {208, 188, 168}, {218, 198, 178}, {228, 208, 188},
       {0, 0, 0}, {212, 192, 172}, {222, 202, 182}, {232, 212, 192}}}},
    {"two colours with their midpoint",
     {{{40, 40, 200}, {120, 120, 120}, {200, 200, 40}, {40, 40, 200}, {120, 120, 120}, {200, 200, 40},
       {40, 40, 200}, {120, 120, 120}, {200, 200, 40}, {40, 40, 200}, {120, 120, 120}, {200, 200, 40},
       {40, 40, 200}, {120, 120, 120}, {200, 200, 40}, {8, 8, 8}}}},
};

TEST(BlockQuality, OpaqueDxt1NeverGainsTransparentTexels) {
    std::vector<Pixels> blocks;
    for (const OpaqueCase& c : kOpaqueCases) blocks.push_back(FromBytes(c.rgb));
    // Without dither, alphas at the threshold count as opaque too (with
    // dither they are diffused into a pattern of 0s and 1s on purpose).
    const std::size_t atThreshold = blocks.size();
    blocks.push_back(FromBytes(kOpaqueCases[0].rgb, 0.5f));
    for (int n = 0; n < test::kFixtureBlocks; ++n) {
        Pixels p = test::FixtureBlock(n);
        for (FloatPixel& px : p) px.a = 1.0f;
        blocks.push_back(p);
    }
    for (BlockQuality q : kLevels) {
        for (bool dither : {false, true}) {
            for (std::size_t n = 0; n < blocks.size(); ++n) {
                if (dither && n == atThreshold) continue;
                const Block block = Encode(EncodeDxt1Block, blocks[n], q, dither);
                Pixels out{};
                DecodeDxt1Block(out.data(), block.data());
                for (int i = 0; i < 16; ++i)
                    ASSERT_EQ(out[i].a, 1.0f) << "block " << n << " pixel " << i << " at " << Name(q) << " dither "
                                              << dither;
            }
        }
    }
}

TEST(BlockQuality, TransparentTexelsStayTransparentAtEveryLevel) {
    for (int n = 0; n < test::kFixtureBlocks; ++n) {
        const Pixels in = test::FixtureBlock(n);
        for (BlockQuality q : kLevels) {
            Pixels out{};
            DecodeDxt1Block(out.data(), Encode(EncodeDxt1Block, in, q).data());
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(out[i].a, in[i].a < 0.5f ? 0.0f : 1.0f) << "block " << n << " pixel " << i << " at "
                                                                  << Name(q);
        }
    }
}

// The colour halves of DXT3 and DXT5 stay in the four-colour mode, which
// every decoder reads alike (c0 > c1, or c0 = c1 with all indices 0).
TEST(BlockQuality, Dxt5ColourHalvesStayInFourColourMode) {
    for (BlockQuality q : kWideLevels) {
        for (int n = 0; n < test::kFixtureBlocks; ++n) {
            const Block block = Encode(EncodeDxt5Block, test::FixtureBlock(n), q);
            const std::uint32_t c0 = block[8] | (block[9] << 8), c1 = block[10] | (block[11] << 8);
            const std::uint32_t indices = block[12] | (block[13] << 8) | (block[14] << 16) |
                                          (static_cast<std::uint32_t>(block[15]) << 24);
            EXPECT_TRUE(c0 > c1 || (c0 == c1 && indices == 0)) << "block " << n << " at " << Name(q);
        }
    }
}

// BC7: the wider levels keep an opaque block's alpha exactly 255; Best
// starts from Fast's block and only walks its end points downhill, so it is
// never worse. (Normal tries mode 6 alone: on photos it beats Fast, on
// these blocks of noise the two-subset modes that Fast tries win.)
TEST(BlockQuality, Bc7WideLevelsKeepOpaqueAlphaAndLowerTheError) {
    double squares[3] = {0, 0, 0};
    for (int n = 0; n < test::kFixtureBlocks; ++n) {
        Pixels in = test::FixtureBlock(n);
        for (FloatPixel& p : in) p.a = 1.0f;
        for (int level = 0; level < 3; ++level) {
            Pixels out{};
            DecodeBc7Block(out.data(), Encode(EncodeBc7Block, in, kLevels[level]).data());
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(out[i].a, 1.0f) << "block " << n << " pixel " << i << " at " << Name(kLevels[level]);
            squares[level] += ColorError(in, out).squares;
        }
    }
    EXPECT_LT(squares[2], squares[0]) << "Best against Fast";
    EXPECT_LT(squares[2], squares[1]) << "Best against Normal";
}

// ---- the quality travels with each transfer's options ----

// An 8 x 4 picture whose two DXT1 blocks differ between Fast and Best.
std::vector<FloatPixel> TwoBlockPicture() {
    std::vector<FloatPixel> picture(32);
    for (int i = 0; i < 32; ++i) {
        const float v = static_cast<float>((i * 37) % 32) / 31.0f;
        picture[static_cast<std::size_t>(i)] = {v, 1.0f - v, v * v, 1.0f};
    }
    return picture;
}

using TwoBlocks = std::array<std::uint8_t, 16>;

// The blocks each level's encoder gives for the picture.
std::array<TwoBlocks, 3> ExpectedBlocks(const std::vector<FloatPixel>& picture) {
    std::array<TwoBlocks, 3> expected{};
    for (int level = 0; level < 3; ++level) {
        for (int b = 0; b < 2; ++b) {
            Pixels block;
            for (int i = 0; i < 16; ++i) block[i] = picture[static_cast<std::size_t>(8 * (i / 4) + 4 * b + i % 4)];
            EncodeDxt1Block(expected[level].data() + 8 * b, block.data(), false, kLevels[level]);
        }
    }
    return expected;
}

// The picture as A32B32G32R32F rows loaded into an 8 x 4 DXT1 surface with
// `options` (through the entry point without options when null).
TwoBlocks LoadIntoDxt1(const std::vector<FloatPixel>& picture, const TransferOptions* options) {
    TwoBlocks out{};
    IDirect3DDevice9* device = nullptr;
    if (FAILED(CreateHeadlessDevice(&device))) return out;
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(8, 4, D3DFMT_DXT1, D3DPOOL_SCRATCH, &surface, nullptr))) {
        const RECT whole{0, 0, 8, 4};
        const HRESULT loaded =
            options != nullptr
                ? LoadSurfaceFromMemoryWith(surface, nullptr, nullptr, picture.data(), D3DFMT_A32B32G32R32F,
                                            8 * sizeof(FloatPixel), nullptr, &whole, *options)
                : LoadSurfaceFromMemory(surface, nullptr, nullptr, picture.data(), D3DFMT_A32B32G32R32F,
                                        8 * sizeof(FloatPixel), nullptr, &whole, FilterNone, 0);
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(loaded) && SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            std::memcpy(out.data(), locked.pBits, out.size());
            surface->UnlockRect();
        }
        surface->Release();
    }
    device->Release();
    return out;
}

TransferOptions WithQuality(BlockQuality quality) {
    TransferOptions options;
    options.filter = FilterNone;
    options.quality = quality;
    return options;
}

TEST(BlockQuality, OptionsGiveEachLevelsBlocksAndTheOldEntryPointsFast) {
    const std::vector<FloatPixel> picture = TwoBlockPicture();
    const std::array<TwoBlocks, 3> expected = ExpectedBlocks(picture);
    ASSERT_NE(expected[0], expected[2]) << "the picture must tell the levels apart";
    for (int level = 0; level < 3; ++level) {
        const TransferOptions options = WithQuality(kLevels[level]);
        EXPECT_EQ(LoadIntoDxt1(picture, &options), expected[level]) << Name(kLevels[level]);
    }
    EXPECT_EQ(LoadIntoDxt1(picture, nullptr), expected[0]) << "the entry points without options encode at Fast";
}

TEST(BlockQuality, TwoThreadsWithDifferentQualitiesGetTheirOwnBlocks) {
    const std::vector<FloatPixel> picture = TwoBlockPicture();
    const std::array<TwoBlocks, 3> expected = ExpectedBlocks(picture);
    constexpr int kRounds = 20;
    std::array<int, 2> wrong{};
    std::thread best([&] {
        const TransferOptions options = WithQuality(BlockQuality::Best);
        for (int i = 0; i < kRounds; ++i) wrong[0] += LoadIntoDxt1(picture, &options) != expected[2];
    });
    std::thread fast([&] {
        const TransferOptions options = WithQuality(BlockQuality::Fast);
        for (int i = 0; i < kRounds; ++i) wrong[1] += LoadIntoDxt1(picture, &options) != expected[0];
    });
    best.join();
    fast.join();
    EXPECT_EQ(wrong[0], 0) << "Best loads that gave other blocks";
    EXPECT_EQ(wrong[1], 0) << "Fast loads that gave other blocks";
}

TEST(BlockQuality, AQualityOutsideTheEnumIsRefused) {
    const std::vector<FloatPixel> picture = TwoBlockPicture();
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(CreateHeadlessDevice(&device), S_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 4, D3DFMT_DXT1, D3DPOOL_SCRATCH, &surface, nullptr), S_OK);
    TransferOptions options = WithQuality(BlockQuality::Fast);
    options.quality = static_cast<BlockQuality>(7);
    const RECT whole{0, 0, 8, 4};
    EXPECT_EQ(LoadSurfaceFromMemoryWith(surface, nullptr, nullptr, picture.data(), D3DFMT_A32B32G32R32F,
                                        8 * sizeof(FloatPixel), nullptr, &whole, options),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(GetLastLoadError().cause, LoadErrorCause::InvalidCall);
    surface->Release();
    device->Release();
}

// The codec takes the quality from the region it is made for.
TEST(BlockQuality, CodecEncodesAtItsRegionsQuality) {
    const std::vector<FloatPixel> picture = TwoBlockPicture();
    const std::array<TwoBlocks, 3> expected = ExpectedBlocks(picture);
    for (int level = 0; level < 3; ++level) {
        TwoBlocks memory{};
        PixelRegion region;
        region.bits = memory.data();
        region.format = D3DFMT_DXT1;
        region.rowPitch = 16;
        region.extent = region.box = PixelBox{0, 0, 8, 4, 0, 1};
        region.quality = kLevels[level];
        std::unique_ptr<PixelCodec> codec = CreatePixelCodec(region);
        ASSERT_NE(codec, nullptr);
        for (std::uint32_t y = 0; y < 4; ++y) {
            std::vector<FloatPixel> row(picture.begin() + 8 * y, picture.begin() + 8 * (y + 1));
            codec->EncodeRow(y, 0, row.data());
        }
        codec.reset();
        EXPECT_EQ(memory, expected[level]) << Name(kLevels[level]);
    }
}

}  // namespace
}  // namespace qv::detail

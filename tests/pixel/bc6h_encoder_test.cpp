// The BC6H mode search: its blocks decode to the error it measured, it can
// write every mode and every shape, its levels order as they promise against
// the first one-mode encoder and the exhaustive search, and its blocks do
// not depend on how many threads encode a picture.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "pixel/bc6h_blocks.h"
#include "pixel/bc6h_encoder.h"
#include "pixel/bc_blocks.h"
#include "pixel/bc_partitions.h"

namespace qv::detail {
namespace {

using Block = std::array<std::uint8_t, 16>;
using Pixels = std::array<FloatPixel, 16>;

// High-dynamic-range blocks of many kinds, made deterministically: smooth
// gradients at exposures from 2^-12 to 2^14, edges between two lights, noise,
// flat colours, a sun in a sky, and for the signed form values of both signs.
Pixels HdrBlock(int n, bool isSigned) {
    std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(n + 7);
    const auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const auto unit = [&]() { return static_cast<float>(next() & 0xFFFF) / 65535.0f; };
    const auto exposure = [&]() { return std::exp2(unit() * 26.0f - 12.0f); };
    const auto colour = [&](float scale) {
        return FloatPixel{scale * (0.2f + unit()), scale * (0.2f + unit()), scale * (0.2f + unit()), 1.0f};
    };
    Pixels px{};
    const FloatPixel a = colour(exposure()), b = colour(exposure());
    const unsigned kind = static_cast<unsigned>(n) % 5;
    const std::uint16_t mask = kTwoSubsetMasks[next() % 32];
    for (int i = 0; i < 16; ++i) {
        const float x = static_cast<float>(i % 4) / 3.0f, y = static_cast<float>(i / 4) / 3.0f;
        switch (kind) {
        case 0: {  // a gradient between two lights
            const float t = 0.5f * (x + y);
            px[i] = {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), 1.0f};
            break;
        }
        case 1:  // an edge along a shape, each side slightly textured
            px[i] = (mask >> i & 1) != 0 ? b : a;
            px[i].r *= 1.0f + 0.05f * unit();
            px[i].g *= 1.0f + 0.05f * unit();
            break;
        case 2:  // noise around one light
            px[i] = {a.r * (0.5f + unit()), a.g * (0.5f + unit()), a.b * (0.5f + unit()), 1.0f};
            break;
        case 3:  // one colour
            px[i] = a;
            break;
        default:  // a sky with a sun
            px[i] = {0.3f + 0.1f * x, 0.5f + 0.1f * y, 1.2f, 1.0f};
            if (i == 5) px[i] = {4.0e4f, 3.5e4f, 2.0e4f, 1.0f};
            break;
        }
        if (isSigned && (next() & 3) == 0) px[i].r = -px[i].r, px[i].b = -0.5f * px[i].b;
    }
    return px;
}

constexpr int kBlocks = 200;

Bc6hSearch ForcedSearch(int mode, int shape) {
    Bc6hSearch search = Bc6hSearchFor(BlockQuality::Normal);
    search.onlyMode = static_cast<std::int8_t>(mode);
    search.onlyShape = static_cast<std::int8_t>(shape);
    return search;
}

// The value of the block's mode bits for each mode, from the format's table.
constexpr std::uint8_t kModeCodes[kBc6hModeCount] = {0x00, 0x01, 0x02, 0x06, 0x0A, 0x0E, 0x12,
                                                     0x16, 0x1A, 0x1E, 0x03, 0x07, 0x0B, 0x0F};

unsigned ModeCode(const Block& block, int mode) {
    return mode < 2 ? block[0] & 0x03u : block[0] & 0x1Fu;
}

// Bits 77 to 81 hold a two-subset block's shape.
unsigned ShapeBits(const Block& block) {
    return (static_cast<unsigned>(block[9]) >> 5 | static_cast<unsigned>(block[10]) << 3) & 0x1Fu;
}

TEST(Bc6hEncoder, BlocksDecodeToTheErrorTheEncoderMeasured) {
    struct Level {
        const char* name;
        Bc6hSearch search;
        int blocks;
    };
    const Level levels[] = {
        {"fast", Bc6hSearchFor(BlockQuality::Fast), kBlocks},
        {"normal", Bc6hSearchFor(BlockQuality::Normal), kBlocks},
        {"best", Bc6hSearchFor(BlockQuality::Best), kBlocks},
        {"exhaustive", Bc6hExhaustiveSearch(), 10},
    };
    for (const bool isSigned : {false, true})
        for (const Level& level : levels)
            for (int n = 0; n < level.blocks; ++n) {
                const Pixels px = HdrBlock(n, isSigned);
                Block block{};
                const Bc6hEncodeResult r = EncodeBc6h(block.data(), px.data(), isSigned, level.search);
                ASSERT_EQ(r.error, Bc6hBlockError(block.data(), px.data(), isSigned))
                    << level.name << (isSigned ? " signed" : " unsigned") << " block " << n << " mode " << r.mode;
                ASSERT_EQ(ModeCode(block, r.mode), kModeCodes[r.mode]) << level.name << " block " << n;
            }
}

// Every mode written with every shape it has reads back as that mode and
// shape, with the error the encoder measured, in both forms.
TEST(Bc6hEncoder, EveryModeAndShapeIsWrittenAsMeasured) {
    for (const bool isSigned : {false, true}) {
        for (int mode = 0; mode < kBc6hModeCount; ++mode) {
            const int shapes = Bc6hModeShapeOf(mode).subsets == 2 ? 32 : 1;
            for (int shape = 0; shape < shapes; ++shape) {
                const Pixels px = HdrBlock(shape * 5 + mode % 5, isSigned);
                Block block{};
                const Bc6hEncodeResult r =
                    EncodeBc6h(block.data(), px.data(), isSigned, ForcedSearch(mode, shapes == 32 ? shape : -1));
                ASSERT_EQ(r.mode, mode);
                EXPECT_EQ(ModeCode(block, mode), kModeCodes[mode]) << "mode " << mode;
                if (shapes == 32) {
                    EXPECT_EQ(ShapeBits(block), static_cast<unsigned>(shape)) << "mode " << mode;
                }
                EXPECT_EQ(r.error, Bc6hBlockError(block.data(), px.data(), isSigned))
                    << (isSigned ? "signed" : "unsigned") << " mode " << mode << " shape " << shape;
            }
        }
    }
}

// Two pairs of colours split along any of the 32 shapes, no line through
// all four: the search finds that shape (or one as good), and each pixel
// comes back within the precision of the end points (steps of up to 3 %).
TEST(Bc6hEncoder, TwoSubsetsSplitAlongAShapeAreFound) {
    // Close enough for the modes of 11-bit end points and short differences.
    const FloatPixel pairs[2][2] = {{{1.0f, 0.8f, 0.6f, 1.0f}, {1.1f, 0.75f, 0.62f, 1.0f}},
                                    {{0.9f, 0.85f, 0.66f, 1.0f}, {0.95f, 0.9f, 0.7f, 1.0f}}};
    for (const BlockQuality quality : {BlockQuality::Normal, BlockQuality::Best})
        for (unsigned shape = 0; shape < 32; ++shape) {
            Pixels px{};
            for (unsigned i = 0; i < 16; ++i) px[i] = pairs[kTwoSubsetMasks[shape] >> i & 1][i % 3 == 0 ? 1 : 0];
            Block block{};
            const Bc6hEncodeResult r = EncodeBc6h(block.data(), px.data(), false, Bc6hSearchFor(quality));
            Block forced{};
            const Bc6hEncodeResult f = EncodeBc6h(forced.data(), px.data(), false, ForcedSearch(0, static_cast<int>(shape)));
            EXPECT_TRUE(r.shape == shape || r.error <= f.error) << "shape " << shape << " found " << r.shape;
            FloatPixel back[16];
            ASSERT_EQ(DecodeBc6hBlock(back, block.data()), S_OK);
            for (int i = 0; i < 16; ++i) {
                EXPECT_NEAR(back[i].r, px[i].r, 0.015f * px[i].r) << "shape " << shape << " pixel " << i;
                EXPECT_NEAR(back[i].g, px[i].g, 0.015f * px[i].g) << "shape " << shape << " pixel " << i;
                EXPECT_NEAR(back[i].b, px[i].b, 0.015f * px[i].b) << "shape " << shape << " pixel " << i;
            }
        }
}

// Summed over many blocks: the one-mode encoder >= fast >= normal >= best
// >= the exhaustive search (on a sample, which is slow), and best within a
// few percent of it.
TEST(Bc6hEncoder, LevelsOrderAsPromised) {
    for (const bool isSigned : {false, true}) {
        double oneMode = 0, fast = 0, normal = 0, best = 0, bestSample = 0, exhaustive = 0;
        for (int n = 0; n < kBlocks; ++n) {
            const Pixels px = HdrBlock(n, isSigned);
            Block block{};
            EncodeBc6hOneMode(block.data(), px.data(), isSigned);
            oneMode += static_cast<double>(Bc6hBlockError(block.data(), px.data(), isSigned));
            fast += static_cast<double>(EncodeBc6h(block.data(), px.data(), isSigned, Bc6hSearchFor(BlockQuality::Fast)).error);
            normal += static_cast<double>(EncodeBc6h(block.data(), px.data(), isSigned, Bc6hSearchFor(BlockQuality::Normal)).error);
            const double b = static_cast<double>(EncodeBc6h(block.data(), px.data(), isSigned, Bc6hSearchFor(BlockQuality::Best)).error);
            best += b;
            if (n % 10 == 0) {
                bestSample += b;
                exhaustive += static_cast<double>(EncodeBc6h(block.data(), px.data(), isSigned, Bc6hExhaustiveSearch()).error);
            }
        }
        const char* form = isSigned ? "signed" : "unsigned";
        EXPECT_LT(fast, oneMode) << form;
        EXPECT_LT(normal, fast) << form;
        EXPECT_LE(best, normal) << form;
        EXPECT_LE(exhaustive, bestSample) << form;
        EXPECT_LE(bestSample, 1.10 * exhaustive) << form;
    }
}

// A picture's blocks encoded by one thread and by four, each taking every
// fourth block row, are the same bytes.
TEST(Bc6hEncoder, BlocksDoNotDependOnTheThreadCount) {
    constexpr int kRows = 16, kColumns = 8;
    const auto encode = [&](unsigned threads, BlockQuality quality) {
        std::vector<Block> blocks(kRows * kColumns);
        const auto band = [&](unsigned first) {
            for (int row = static_cast<int>(first); row < kRows; row += static_cast<int>(threads))
                for (int column = 0; column < kColumns; ++column) {
                    const int n = row * kColumns + column;
                    const Pixels px = HdrBlock(n, false);
                    EncodeBc6hBlock(blocks[static_cast<std::size_t>(n)].data(), px.data(), false, quality);
                }
        };
        std::vector<std::thread> workers;
        for (unsigned t = 1; t < threads; ++t) workers.emplace_back(band, t);
        band(0);
        for (std::thread& w : workers) w.join();
        return blocks;
    };
    for (const BlockQuality quality : {BlockQuality::Fast, BlockQuality::Normal, BlockQuality::Best})
        EXPECT_TRUE(encode(1, quality) == encode(4, quality)) << static_cast<int>(quality);
}

}  // namespace
}  // namespace qv::detail

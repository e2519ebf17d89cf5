// Every variant of the pixel and image kernel sets that this processor runs
// gives the portable variant's bytes on the same inputs: PNG unfiltering, the
// JPEG reader's top-byte clear, the BMP and PPM readers' three-byte pixels,
// the fast conversions, the filters' row arithmetic and the DXT1, BC7 and
// BC6H decoders. (The byte box filter and
// the frame scaler are checked beside their other tests.) The sets come from
// the processor's own word, so a run under QUORVANE_CPU_FEATURES=none checks
// them too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "image/clear_top_bytes.h"
#include "image/png_unfilter.h"
#include "image/three_byte_pixels.h"
#include "pixel/bc6h_blocks.h"
#include "pixel/bc7_blocks.h"
#include "pixel/codec_layouts.h"
#include "pixel/dxt_blocks.h"
#include "pixel/fast_convert.h"
#include "pixel/filter_row_kernels.h"
#include "pixel/filter_weights.h"
#include "platform/cpu/kernel_choice.h"

namespace qv::detail {
namespace {

using platform::KernelSet;

// The levels above portable that this processor runs.
std::vector<KernelSet> SetsThisProcessorRuns() {
    std::vector<KernelSet> sets;
    for (int level = 1; level < platform::kKernelSetCount; ++level) {
        const auto set = static_cast<KernelSet>(level);
        if (platform::KernelSetRuns(set, platform::CpuFeatures())) sets.push_back(set);
    }
    return sets;
}

std::vector<std::uint8_t> RandomBytes(std::mt19937& random, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Runs `check` for each set with a variant of the kernel; fails when the
// processor runs SSE2 and no SSE2 variant was found (a set that lost its
// variants would otherwise pass unchecked).
template <typename Variant, typename Check>
void ForEachVariant(Variant (*variantOf)(KernelSet), Check check) {
    ASSERT_NE(variantOf(KernelSet::Portable), nullptr);
    int checked = 0;
    for (KernelSet set : SetsThisProcessorRuns()) {
        const Variant variant = variantOf(set);
        if (variant == nullptr) continue;
        SCOPED_TRACE(platform::KernelSetName(set));
        check(variantOf(KernelSet::Portable), variant);
        ++checked;
    }
#if defined(__x86_64__)
    EXPECT_GT(checked, 0) << "no vector variant checked on an x86-64 processor";
#endif
}

TEST(KernelVariants, PngUnfilter) {
    std::mt19937 random(1);
    ForEachVariant(&PngUnfilterVariant, [&](PngUnfilterKernel portable, PngUnfilterKernel variant) {
        for (std::uint8_t filter = 0; filter <= 4; ++filter)
            for (std::uint32_t stride : {1u, 2u, 3u, 4u, 6u, 8u})
                for (std::uint32_t pixels : {1u, 5u, 17u, 33u}) {
                    const std::uint32_t bytes = stride * pixels;
                    // One readable byte after each row, as the reader leaves.
                    const std::vector<std::uint8_t> prior = RandomBytes(random, bytes + 1);
                    std::vector<std::uint8_t> expected = RandomBytes(random, bytes + 1);
                    std::vector<std::uint8_t> row = expected;
                    portable(filter, expected.data(), prior.data(), bytes, stride);
                    variant(filter, row.data(), prior.data(), bytes, stride);
                    ASSERT_EQ(row, expected) << "filter " << int{filter} << ", stride " << stride << ", " << bytes;
                }
    });
}

TEST(KernelVariants, JpegTopBytes) {
    std::mt19937 random(2);
    ForEachVariant(&ClearTopBytesVariant, [&](ClearTopBytesKernel portable, ClearTopBytesKernel variant) {
        for (std::uint32_t width = 0; width < 20; ++width) {
            std::vector<std::uint8_t> expected = RandomBytes(random, 4 * width + 8);
            std::vector<std::uint8_t> row = expected;
            portable(expected.data(), width);
            variant(row.data(), width);
            ASSERT_EQ(row, expected) << width;
        }
    });
}

// The BMP and PPM readers' three-byte pixels, in rows of every length
// around the vector loop's, read from the end of a buffer so that a read
// past the last pixel would be caught by the sanitizers.
TEST(KernelVariants, ThreeBytePixels) {
    std::mt19937 random(8);
    ForEachVariant(&ThreeBytePixelKernelsVariant,
                   [&](const ThreeBytePixelKernels* portable, const ThreeBytePixelKernels* variant) {
                       for (std::uint32_t count = 0; count < 24; ++count) {
                           const std::vector<std::uint8_t> in = RandomBytes(random, std::size_t{count} * 3);
                           for (std::uint32_t fourth : {0u, 0xFF000000u}) {
                               std::vector<std::uint32_t> expected(count, 0x5A5A5A5Au), out = expected;
                               portable->widenBgr(in.data(), expected.data(), count, fourth);
                               variant->widenBgr(in.data(), out.data(), count, fourth);
                               ASSERT_EQ(out, expected) << "BGR, " << count;
                           }
                           std::vector<std::uint32_t> expected(count, 0x5A5A5A5Au), out = expected;
                           portable->widenRgb(in.data(), expected.data(), count);
                           variant->widenRgb(in.data(), out.data(), count);
                           ASSERT_EQ(out, expected) << "RGB, " << count;
                       }
                   });
}

// Every pair of the fast conversions, rows of many lengths (the vector loop
// and the pixels after it), random source bytes: floats of every kind too,
// NaNs and infinities among them.
TEST(KernelVariants, FastConversions) {
    std::mt19937 random(3);
    int checked = 0;
    for (KernelSet set : SetsThisProcessorRuns()) {
        if (FindFastRowKernel(set, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8) == nullptr) continue;
        SCOPED_TRACE(platform::KernelSetName(set));
        ++checked;
        for (const FastFormatPair& pair : FastFormatPairs()) {
            const CodecLayout& source = kCodecLayouts[FindCodecLayout(pair.source)];
            const CodecLayout& dest = kCodecLayouts[FindCodecLayout(pair.destination)];
            if (source.shape == CodecShape::Palette) continue;  // needs its converter's table
            const FastRowKernel portable = FindFastRowKernel(KernelSet::Portable, pair.source, pair.destination);
            const FastRowKernel variant = FindFastRowKernel(set, pair.source, pair.destination);
            ASSERT_NE(portable, nullptr);
            ASSERT_NE(variant, nullptr);
            for (std::uint32_t count : {1u, 3u, 4u, 5u, 7u, 8u, 13u, 64u}) {
                const std::vector<std::uint8_t> in = RandomBytes(random, std::size_t{count} * source.bitsPerPixel / 8);
                std::vector<std::uint8_t> expected(std::size_t{count} * dest.bitsPerPixel / 8, 0xA5);
                std::vector<std::uint8_t> out = expected;
                portable(in.data(), expected.data(), count, nullptr);
                variant(in.data(), out.data(), count, nullptr);
                ASSERT_EQ(out, expected) << pair.source << " to " << pair.destination << ", " << count << " pixels";
            }
        }
    }
#if defined(__x86_64__)
    EXPECT_GT(checked, 0);
#endif
}

bool SameBits(const std::vector<FloatPixel>& a, const std::vector<FloatPixel>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(FloatPixel)) == 0;
}

std::vector<FloatPixel> RandomPixels(std::mt19937& random, std::size_t count) {
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<FloatPixel> pixels(count);
    for (FloatPixel& p : pixels) p = {value(random), value(random), value(random), value(random)};
    return pixels;
}

TEST(KernelVariants, FilterRows) {
    std::mt19937 random(4);
    ForEachVariant(&FilterRowKernelsVariant, [&](const FilterRowKernels* portable, const FilterRowKernels* variant) {
        for (std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
            const std::vector<FloatPixel> a = RandomPixels(random, count), b = RandomPixels(random, count);
            std::vector<FloatPixel> expected = RandomPixels(random, count), out = expected;
            portable->addWeightedRow(expected.data(), a.data(), 0.3f, count);
            variant->addWeightedRow(out.data(), a.data(), 0.3f, count);
            ASSERT_TRUE(SameBits(out, expected)) << "add, " << count;
            portable->blendRows(expected.data(), a.data(), 0.7f, b.data(), 0.3f, count);
            variant->blendRows(out.data(), a.data(), 0.7f, b.data(), 0.3f, count);
            ASSERT_TRUE(SameBits(out, expected)) << "blend, " << count;
        }
        for (const auto& [from, to, wrap] : {std::tuple{37u, 11u, false}, {11u, 37u, true}, {64u, 64u, false}}) {
            const auto weights = BuildTriangleWeights(from, to, wrap);
            ASSERT_NE(weights, nullptr);
            const auto gathered = GatherByDestination(*weights);
            ASSERT_NE(gathered, nullptr);
            const std::vector<FloatPixel> in = RandomPixels(random, from);
            std::vector<FloatPixel> expected(to), out(to);
            portable->gatherRow(*gathered, in.data(), expected.data(), to);
            variant->gatherRow(*gathered, in.data(), out.data(), to);
            ASSERT_TRUE(SameBits(out, expected)) << "gather " << from << " to " << to;
        }
    });
}

TEST(KernelVariants, Dxt1Decoder) {
    std::mt19937 random(5);
    ForEachVariant(&Dxt1DecoderVariant, [&](Dxt1Decoder portable, Dxt1Decoder variant) {
        for (int n = 0; n < 2000; ++n) {
            std::vector<std::uint8_t> block = RandomBytes(random, 8);
            if (n % 2 == 0) std::swap(block[0], block[2]);  // both orders of the end points, ties too
            if (n % 7 == 0) block[2] = block[0], block[3] = block[1];
            std::vector<FloatPixel> expected(16), out(16);
            portable(expected.data(), block.data());
            variant(out.data(), block.data());
            ASSERT_TRUE(SameBits(out, expected)) << "block " << n;
        }
    });
}

TEST(KernelVariants, Bc7Decoder) {
    std::mt19937 random(6);
    ForEachVariant(&Bc7PixelDecoderVariant, [&](Bc7PixelDecoder portable, Bc7PixelDecoder variant) {
        for (int n = 0; n < 4000; ++n) {
            std::vector<std::uint8_t> block = RandomBytes(random, 16);
            const int mode = n % 9;  // 8: the reserved block without a mode bit
            block[0] = mode == 8 ? 0 : static_cast<std::uint8_t>((block[0] << (mode + 1)) | (1u << mode));
            for (bool bgra : {false, true}) {
                std::vector<std::uint8_t> expected(4 * 24, 0x5A), out = expected;  // rows 24 bytes apart
                portable(expected.data(), 24, block.data(), bgra);
                variant(out.data(), 24, block.data(), bgra);
                ASSERT_EQ(out, expected) << "mode " << mode << (bgra ? ", BGRA" : "");
            }
        }
    });
}

TEST(KernelVariants, Bc6hDecoder) {
    std::mt19937 random(7);
    ForEachVariant(&Bc6hPixelDecoderVariant, [&](Bc6hPixelDecoder portable, Bc6hPixelDecoder variant) {
        for (int n = 0; n < 4000; ++n) {
            std::vector<std::uint8_t> block = RandomBytes(random, 16);
            block[0] = static_cast<std::uint8_t>((block[0] & 0xE0) | (n % 32));  // every mode code, reserved too
            for (bool isSigned : {false, true}) {
                std::vector<std::uint8_t> expected(4 * 40, 0x5A), out = expected;  // rows 40 bytes apart
                portable(expected.data(), 40, block.data(), isSigned);
                variant(out.data(), 40, block.data(), isSigned);
                ASSERT_EQ(out, expected) << "mode code " << n % 32 << (isSigned ? ", signed" : "");
            }
        }
    });
}

}  // namespace
}  // namespace qv::detail

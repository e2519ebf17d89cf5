// The processor's scaling of presented frames: the vector code gives the
// portable code's bytes, both stay within rounding of an exact bilinear
// filter sampled as GL samples a stretched texture, and rows and pitches
// are walked as given.
#include "platform/x11/frame_scaler.h"
#include "platform/cpu/kernel_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qv::platform {
namespace {

struct Sizes {
    int sourceWidth, sourceHeight, targetWidth, targetHeight;
};

std::vector<std::uint8_t> RandomPicture(int width, int height, unsigned seed) {
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    std::mt19937 random(seed);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Scales into a target whose rows are padded with a sentinel, which must be
// left as it is.
constexpr std::uint8_t kSentinel = 0xA5;
constexpr int kPadding = 12;

std::vector<std::uint8_t> Scaled(FrameScaler& scaler, const std::vector<std::uint8_t>& source, const Sizes& s) {
    const std::ptrdiff_t pitch = std::ptrdiff_t{4} * s.targetWidth + kPadding;
    std::vector<std::uint8_t> target(std::size_t(pitch) * s.targetHeight, kSentinel);
    scaler.Prepare(s.sourceWidth, s.sourceHeight, s.targetWidth, s.targetHeight);
    scaler.Scale(source.data(), std::ptrdiff_t{4} * s.sourceWidth, target.data(), pitch);
    for (int y = 0; y < s.targetHeight; ++y)
        for (int i = 0; i < kPadding; ++i)
            EXPECT_EQ(target[std::size_t(y * pitch + 4 * s.targetWidth + i)], kSentinel) << "row " << y;
    return target;
}

// The exact filter: (i + 0.5) * source / target - 0.5, clamped to the
// edge pixels' centres, blended in double precision.
double Exact(const std::vector<std::uint8_t>& source, const Sizes& s, int x, int y, int channel) {
    const auto position = [](int i, int from, int to) {
        return std::clamp((i + 0.5) * from / to - 0.5, 0.0, double(from - 1));
    };
    const double u = position(x, s.sourceWidth, s.targetWidth), v = position(y, s.sourceHeight, s.targetHeight);
    const int x0 = int(u), y0 = int(v);
    const int x1 = std::min(x0 + 1, s.sourceWidth - 1), y1 = std::min(y0 + 1, s.sourceHeight - 1);
    const double fx = u - x0, fy = v - y0;
    const auto at = [&](int px, int py) { return double(source[(std::size_t(py) * s.sourceWidth + px) * 4 + channel]); };
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) + fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
}

const Sizes kSizes[] = {
    {800, 600, 1024, 768},  // the viewer on a 4:3 screen
    {800, 600, 960, 720},   // and on a 16:9 one, between bars
    {800, 600, 800, 600},   // a window that went back to the back buffer's size
    {801, 601, 1023, 767},  // odd sides, an odd column at the end
    {7, 5, 13, 9},
    {4, 3, 5, 200},         // the narrowest source the vector code takes
    {3, 2, 10, 7},          // narrower: portable code
    {1, 1, 3, 2},
    {37, 29, 16, 11},       // smaller: portable columns, vector rows
};

TEST(FrameScaler, VectorCodeGivesThePortableBytes) {
    // The kernels' word: QUORVANE_CPU_FEATURES=none leaves the portable code.
    const bool ssse3 = KernelSetRuns(KernelSet::Ssse3, KernelFeatureWord());
    for (const Sizes& s : kSizes) {
        SCOPED_TRACE(::testing::Message() << s.sourceWidth << "x" << s.sourceHeight << " to " << s.targetWidth
                                          << "x" << s.targetHeight);
        const std::vector<std::uint8_t> source = RandomPicture(s.sourceWidth, s.sourceHeight, 7u);
        FrameScaler vector, portable(false);
        const std::vector<std::uint8_t> fast = Scaled(vector, source, s);
        EXPECT_EQ(vector.vectorized(), ssse3 && s.sourceWidth >= 4 && s.sourceWidth <= s.targetWidth);
        EXPECT_FALSE(portable.vectorized());
        EXPECT_EQ(fast, Scaled(portable, source, s));
    }
}

TEST(FrameScaler, StaysWithinRoundingOfTheExactFilter) {
    for (const Sizes& s : {kSizes[0], kSizes[1], kSizes[4], kSizes[6], kSizes[8]}) {
        SCOPED_TRACE(::testing::Message() << s.sourceWidth << "x" << s.sourceHeight << " to " << s.targetWidth
                                          << "x" << s.targetHeight);
        const std::vector<std::uint8_t> source = RandomPicture(s.sourceWidth, s.sourceHeight, 11u);
        FrameScaler scaler;
        const std::vector<std::uint8_t> target = Scaled(scaler, source, s);
        const std::ptrdiff_t pitch = std::ptrdiff_t{4} * s.targetWidth + kPadding;
        double worst = 0;
        for (int y = 0; y < s.targetHeight; ++y)
            for (int x = 0; x < s.targetWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(target[std::size_t(y * pitch + 4 * x + c)] -
                                                     Exact(source, s, x, y, c)));
        // Weights in 1/128ths put a position within 1/256 of a pixel of the
        // exact one (up to one level next to a black-white edge), and each
        // pass rounds to a byte: at most 1.5 levels off after the columns,
        // 3 after the rows, on noise, the worst picture there is.
        EXPECT_LE(worst, 3.0);
    }
}

TEST(FrameScaler, SameSizeCopiesAndABottomUpPictureComesOutTopRowFirst) {
    const Sizes same{64, 48, 64, 48};
    const std::vector<std::uint8_t> source = RandomPicture(same.sourceWidth, same.sourceHeight, 3u);
    FrameScaler scaler;
    std::vector<std::uint8_t> copy = Scaled(scaler, source, same);
    const std::size_t row = 4 * 64;
    for (int y = 0; y < 48; ++y)
        EXPECT_TRUE(std::equal(source.begin() + y * row, source.begin() + (y + 1) * row,
                               copy.begin() + y * (row + kPadding)))
            << "row " << y;

    // The same picture stored bottom row first, walked from its last row.
    std::vector<std::uint8_t> bottomUp(source.size());
    for (int y = 0; y < 48; ++y)
        std::copy_n(source.begin() + y * row, row, bottomUp.begin() + (47 - y) * row);
    const Sizes larger{64, 48, 100, 75};
    const std::vector<std::uint8_t> expected = Scaled(scaler, source, larger);
    std::vector<std::uint8_t> flipped(expected.size(), kSentinel);
    const std::ptrdiff_t pitch = 4 * 100 + kPadding;
    scaler.Prepare(64, 48, 100, 75);
    scaler.Scale(bottomUp.data() + 47 * row, -std::ptrdiff_t(row), flipped.data(), pitch);
    EXPECT_EQ(flipped, expected);
}

}  // namespace
}  // namespace qv::platform

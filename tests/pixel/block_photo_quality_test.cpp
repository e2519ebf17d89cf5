// The block encoders' levels measured on small crops of real photographs
// (tests/data/pixel/photo_*.png): each level is at least as good as the one
// below it on every photo, opaque photos stay opaque, and BC4's Best comes
// within 0.1 dB of the exhaustive end point search.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bc4_exhaustive_search.h"
#include "pixel/bc7_encoder.h"
#include "pixel/bc_blocks.h"
#include "pixel/pixel_codec.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/pixel/block_quality.h"

namespace qv::detail {
namespace {

constexpr const char* kPhotos[] = {"water", "clouds", "fur", "trees"};

// A photograph's pixels as 4 x 4 blocks of FloatPixels in 0..1 (R, G, B, A).
struct PhotoBlocks {
    std::vector<std::array<FloatPixel, 16>> blocks;
};

PhotoBlocks LoadPhoto(const char* name) {
    const std::string path = std::string(QV_TEST_DATA_DIR) + "/pixel/photo_" + name + ".png";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PhotoBlocks out;
    DecodedImage image;
    if (file.empty() || FAILED(DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr,
                                               true))) {
        ADD_FAILURE() << "cannot read " << path;
        return out;
    }
    EXPECT_TRUE(image.format == D3DFMT_X8R8G8B8 || image.format == D3DFMT_A8R8G8B8) << path;
    const bool opaque = image.format == D3DFMT_X8R8G8B8;
    for (std::uint32_t by = 0; by + 4 <= image.height; by += 4)
        for (std::uint32_t bx = 0; bx + 4 <= image.width; bx += 4) {
            std::array<FloatPixel, 16> block;
            for (int i = 0; i < 16; ++i) {
                const auto* p = static_cast<const std::uint8_t*>(image.pixels) +
                                std::size_t{by + static_cast<std::uint32_t>(i / 4)} * image.rowPitch +
                                4 * (bx + static_cast<std::uint32_t>(i % 4));
                block[i] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, opaque ? 1.0f : p[3] / 255.0f};
            }
            out.blocks.push_back(block);
        }
    EXPECT_GE(out.blocks.size(), 64u) << path;
    return out;
}

// Squared error, in steps of 1/255, of channels [first, last] (0 R ... 3 A)
// of decoded pixels rounded to bytes, as a viewer shows them.
double SquaredError(const FloatPixel* decoded, const FloatPixel* source, int first, int last) {
    double sum = 0;
    for (int i = 0; i < 16; ++i) {
        const float got[4] = {decoded[i].r, decoded[i].g, decoded[i].b, decoded[i].a};
        const float want[4] = {source[i].r, source[i].g, source[i].b, source[i].a};
        for (int c = first; c <= last; ++c) {
            const double d = std::floor(got[c] * 255.0f + 0.5f) - std::floor(want[c] * 255.0f + 0.5f);
            sum += d * d;
        }
    }
    return sum;
}

double Psnr(double squaredError, std::size_t samples) {
    const double mse = squaredError / static_cast<double>(samples);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Format {
    const char* name;
    EncodeBlockFunction encode;
    DecodeBlockFunction decode;
    int first, last;  // channels held
};

const Format kFormats[] = {
    {"BC4", EncodeBc4Block, DecodeBc4Block, 0, 0},
    {"BC5", EncodeBc5Block, DecodeBc5Block, 0, 1},
    {"BC7", EncodeBc7Block, DecodeBc7Block, 0, 2},
};

// PSNR of a whole photo through one format at one level; an opaque photo
// stays opaque (BC7 keeps alpha 255 in every opaque block).
double PhotoPsnr(const PhotoBlocks& photo, const Format& format, BlockQuality quality) {
    double sum = 0;
    int alphaLost = 0;
    for (const auto& pixels : photo.blocks) {
        std::uint8_t block[16];
        FloatPixel decoded[16];
        EXPECT_EQ(format.encode(block, pixels.data(), false, quality), S_OK);
        EXPECT_EQ(format.decode(decoded, block), S_OK);
        sum += SquaredError(decoded, pixels.data(), format.first, format.last);
        for (int i = 0; i < 16; ++i) alphaLost += decoded[i].a != 1.0f;
    }
    EXPECT_EQ(alphaLost, 0) << format.name << ": pixels whose alpha fell";
    return Psnr(sum, photo.blocks.size() * 16 * static_cast<std::size_t>(format.last - format.first + 1));
}

TEST(BlockPhotoQuality, EachLevelAtLeastTheOneBelowOnEveryPhoto) {
    for (const char* name : kPhotos) {
        const PhotoBlocks photo = LoadPhoto(name);
        for (const Format& format : kFormats) {
            const double fast = PhotoPsnr(photo, format, BlockQuality::Fast);
            const double normal = PhotoPsnr(photo, format, BlockQuality::Normal);
            const double best = PhotoPsnr(photo, format, BlockQuality::Best);
            EXPECT_GE(normal, fast) << format.name << " on " << name;
            EXPECT_GE(best, normal) << format.name << " on " << name;
        }
    }
}

// 300 blocks of the photos' red channel: Best's PSNR within 0.1 dB of the
// best any end points give.
TEST(BlockPhotoQuality, Bc4BestNearTheExhaustiveSearch) {
    std::vector<std::array<FloatPixel, 16>> sample;
    for (const char* name : kPhotos) {
        const PhotoBlocks photo = LoadPhoto(name);
        for (std::size_t b = 0; b < photo.blocks.size() && b < 75 * 3; b += 3) sample.push_back(photo.blocks[b]);
    }
    ASSERT_EQ(sample.size(), 300u);
    double ours = 0, exhaustive = 0;
    for (const auto& pixels : sample) {
        float red[16];
        for (int i = 0; i < 16; ++i) red[i] = std::floor(pixels[i].r * 255.0f + 0.5f);
        std::uint8_t block[8];
        FloatPixel decoded[16];
        ASSERT_EQ(EncodeBc4Block(block, pixels.data(), false, BlockQuality::Best), S_OK);
        DecodeBc4Block(decoded, block);
        ours += SquaredError(decoded, pixels.data(), 0, 0);
        const std::array<std::uint8_t, 8> reference = test::ExhaustiveBc4Block(red);
        DecodeBc4Block(decoded, reference.data());
        exhaustive += SquaredError(decoded, pixels.data(), 0, 0);
    }
    const double oursPsnr = Psnr(ours, sample.size() * 16), exhaustivePsnr = Psnr(exhaustive, sample.size() * 16);
    EXPECT_GE(oursPsnr, exhaustivePsnr - 0.1) << "exhaustive " << exhaustivePsnr << " dB";
}

}  // namespace
}  // namespace qv::detail

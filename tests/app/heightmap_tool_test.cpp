// The height map generator: the shipped assets/heightmap.png is what the
// tool makes with its default seed, and the picture has the shape the
// viewer wants.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/app/test_support.h"

namespace qv::viewer {
namespace {

// ReadPng fills this in: the size, colour type and bit depth as libpng reports them, and rgb as
// height rows of width × 3 bytes, red first. A colourType of -1 means nothing has been read.
struct RgbPicture {
    std::uint32_t width = 0, height = 0;
    int colorType = -1, bitDepth = 0;
    std::vector<std::uint8_t> rgb;
};

// Decodes a PNG as it is stored (no transformations).
bool ReadPng(const std::string& path, RgbPicture* picture) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports any read error, including the png_error below, by jumping back to this
    // setjmp. This branch then frees both structs, closes the file and returns false. It also
    // catches a struct that failed to allocate.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    picture->width = png_get_image_width(png, info);
    picture->height = png_get_image_height(png, info);
    picture->colorType = png_get_color_type(png, info);
    picture->bitDepth = png_get_bit_depth(png, info);
    // Only 8-bit RGB pictures up to 4096 × 4096 get past this check, so every row is exactly width
    // × 3 bytes and the buffer is bounded. Any other picture jumps to the failure branch.
    if (picture->colorType != PNG_COLOR_TYPE_RGB || picture->bitDepth != 8 || picture->width > 4096 ||
        picture->height > 4096)
        png_error(png, "not the expected kind of picture");
    // The product is taken in std::size_t, so a large picture cannot wrap 32-bit arithmetic.
    picture->rgb.resize(std::size_t{picture->width} * picture->height * 3);
    for (std::uint32_t row = 0; row < picture->height; ++row)
        png_read_row(png, &picture->rgb[std::size_t{row} * picture->width * 3], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// Single quotes are put round the tool and output paths, so spaces pass through the shell. The
// seed is appended only when it is given. Without a seed, the tool uses its default.
int RunGenerator(const std::string& output, const char* seed) {
    std::string command = std::string("'") + QV_HEIGHTMAP_TOOL + "' '" + output + "'";
    if (seed) command += std::string(" ") + seed;
    const int status = std::system(command.c_str());
    // The result is the tool's exit code, or -1 when the process did not exit normally, for
    // example when it was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeightMapTool, DefaultSeedMakesTheShippedHeightMap) {
    test::TempFolder folder;
    const std::string made = folder.File("made.png");
    ASSERT_EQ(RunGenerator(made, nullptr), 0);
    RgbPicture shipped, fresh;
    ASSERT_TRUE(ReadPng(QV_DEFAULT_HEIGHT_MAP, &shipped));
    ASSERT_TRUE(ReadPng(made, &fresh));
    EXPECT_EQ(shipped.width, kFieldWidth);
    EXPECT_EQ(shipped.height, kFieldHeight);
    EXPECT_EQ(fresh.width, shipped.width);
    EXPECT_EQ(fresh.height, shipped.height);
    // The comparison is byte for byte, so any change to the generator or its default seed fails
    // here until the asset is regenerated.
    EXPECT_TRUE(fresh.rgb == shipped.rgb) << "regenerate assets/heightmap.png with the tool";

    // Red, the height, spans the whole range: a field with lakes and peaks.
    std::uint8_t low = 255, high = 0;
    for (std::size_t i = 0; i < shipped.rgb.size(); i += 3) {
        low = std::min(low, shipped.rgb[i]);
        high = std::max(high, shipped.rgb[i]);
    }
    // The smallest height must be at most 5 and the largest at least 250.
    EXPECT_LE(low, 5);
    EXPECT_GE(high, 250);
}

TEST(HeightMapTool, SeedChangesTheFieldAndBadArgumentsAreRefused) {
    test::TempFolder folder;
    RgbPicture first, second;
    ASSERT_EQ(RunGenerator(folder.File("a.png"), "7"), 0);
    ASSERT_EQ(RunGenerator(folder.File("b.png"), "8"), 0);
    ASSERT_TRUE(ReadPng(folder.File("a.png"), &first));
    ASSERT_TRUE(ReadPng(folder.File("b.png"), &second));
    EXPECT_FALSE(first.rgb == second.rgb);

    // A seed that is not a number must give exit status 2. An unwritable output path only has to
    // give some nonzero status.
    EXPECT_EQ(RunGenerator(folder.File("c.png"), "seven"), 2);
    EXPECT_NE(RunGenerator(folder.File("no-such-folder/d.png"), nullptr), 0);
}

}  // namespace
}  // namespace qv::viewer

// Resampling filters: which source pixels the point filter takes, the box
// filter on floats and on stored bytes, the linear taps and triangle weights
// along one axis, flat pictures through every filter, volumes, the order in
// which rows are written, and the triangle filter against a double-precision
// oracle of its definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "math/math_test_hooks.h"
#include "math/processor.h"
#include "pixel/byte_box.h"
#include "pixel/codec_layouts.h"
#include "pixel/filter_weights.h"
#include "pixel/filters.h"
#include "pixel/pixel_codec.h"
#include "quorvane/pixel/pixel_format.h"
#include "platform/test_hooks.h"
#include "quorvane/surface/surface_loading.h"
#include "surface/region_blit.h"

namespace qv {
namespace {

using CodecPtr = std::unique_ptr<PixelCodec>;

// Pixel memory of one format, rows and slices packed.
struct Picture {
    // Format tag handed to LookUpPixelFormat for the pixel size and copied into every region built
    // from this picture.
    D3DFORMAT format;
    std::uint32_t width, height, depth;
    // Integer division of the format's bit count by 8, so every format used with this helper is
    // assumed to fill whole bytes.
    std::uint32_t bytesPerPixel;
    // Value-initialised to zero and packed with no padding, so slice z starts at z times
    // SlicePitch and row y at y times RowPitch.
    std::vector<std::uint8_t> bytes;

    // Depth defaults to 1 for flat pictures. The size is computed starting from std::size_t, so
    // the product of the four factors is not done in 32 bits.
    Picture(D3DFORMAT f, std::uint32_t w, std::uint32_t h, std::uint32_t d = 1)
        : format(f), width(w), height(h), depth(d), bytesPerPixel(LookUpPixelFormat(f).bitsPerPixel / 8),
          bytes(std::size_t{w} * h * d * bytesPerPixel) {}

    // Row and slice pitch carry no padding, and Region reports these same values, so codecs and
    // blits see exactly the layout At indexes.
    std::uint32_t RowPitch() const { return width * bytesPerPixel; }
    std::uint32_t SlicePitch() const { return RowPitch() * height; }
    // Byte address of pixel (x, y, z), computed in std::size_t. There is no bounds check, so
    // callers keep coordinates inside the picture.
    std::uint8_t* At(std::uint32_t x, std::uint32_t y, std::uint32_t z = 0) {
        return bytes.data() + std::size_t{z} * SlicePitch() + std::size_t{y} * RowPitch() + std::size_t{x} * bytesPerPixel;
    }
    // Copies at most four bytes of the pixel into the low-addressed bytes of a zeroed word. One-
    // and two-byte formats therefore leave the rest of the word 0, and formats wider than four
    // bytes show only their first four bytes.
    std::uint32_t Word(std::uint32_t x, std::uint32_t y = 0, std::uint32_t z = 0) {
        std::uint32_t w = 0;
        std::memcpy(&w, At(x, y, z), std::min<std::uint32_t>(bytesPerPixel, 4));
        return w;
    }
    // Writes the same leading min(bytesPerPixel, 4) bytes that Word reads. Bytes past the fourth
    // in wider formats keep their old value.
    void SetWord(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
        std::memcpy(At(x, y, z), &w, std::min<std::uint32_t>(bytesPerPixel, 4));
    }
    // Stores the same word into every pixel of every slice.
    void FillWord(std::uint32_t w) {
        for (std::uint32_t z = 0; z < depth; ++z)
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x) SetWord(x, y, z, w);
    }
    // Describes the whole picture: the pointer into bytes plus pitches, with extent and box both
    // set to the full width, height and depth. The region points into the vector, so the picture
    // must outlive it and bytes must not be reassigned afterwards.
    PixelRegion Region() {
        PixelRegion region;
        region.bits = bytes.data();
        region.format = format;
        region.rowPitch = RowPitch();
        region.slicePitch = SlicePitch();
        region.extent = region.box = PixelBox{0, 0, width, height, 0, depth};
        return region;
    }
};

// Builds regions of both whole pictures only at call time, so tests that reassign bytes beforehand
// still pass the current data. Returns the HRESULT of RegionBlit::Blit with the given filter
// flags.
HRESULT Transfer(Picture& dest, Picture& source, DWORD filter) {
    PixelRegion to = dest.Region();
    PixelRegion from = source.Region();
    RegionBlit blit;
    return blit.Blit(&to, &from, filter);
}

// Every pixel of a picture, decoded by its own codec.
std::vector<FloatPixel> Decode(Picture& picture) {
    // A format without a codec yields an empty vector, which then fails the callers' size checks
    // instead of crashing.
    CodecPtr codec(CreatePixelCodec(picture.Region()));
    std::vector<FloatPixel> out;
    if (!codec) return out;
    // One row buffer is reused, so the output is ordered slice by slice, row by row, then column
    // by column.
    std::vector<FloatPixel> row(picture.width);
    for (std::uint32_t z = 0; z < picture.depth; ++z)
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            codec->DecodeRow(y, z, row.data());
            out.insert(out.end(), row.begin(), row.end());
        }
    return out;
}

// Writes one pixel value everywhere, encoded by the picture's own codec.
bool FillPixel(Picture& picture, FloatPixel value) {
    // The colour is encoded once into a 1 x 1 picture of the same format and those bytes are
    // copied everywhere. Every pixel is therefore byte-identical, quantised the way this format's
    // own codec stores it.
    Picture one(picture.format, 1, 1);
    CodecPtr codec(CreatePixelCodec(one.Region()));
    // False when the format has no codec; callers assert on it.
    if (!codec) return false;
    codec->EncodeRow(0, 0, &value);
    for (std::uint32_t z = 0; z < picture.depth; ++z)
        for (std::uint32_t y = 0; y < picture.height; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x)
                std::memcpy(picture.At(x, y, z), one.bytes.data(), picture.bytesPerPixel);
    return true;
}

// ---- point ----

TEST(PointFilter, TakesTheSourcePixelOfEachFixedPointStep) {
    // One point-filter case: source length, destination length, and the source index each
    // destination pixel must take.
    struct Case {
        std::uint32_t from, to;
        std::vector<std::uint32_t> picks;
    };
    const Case cases[] = {
        {4, 3, {0, 1, 2}},  // steps of 0x15555
        {3, 4, {0, 0, 1, 2}},
        {5, 2, {0, 2}},
        {1, 3, {0, 0, 0}},
    };
    // Along the width, the height and the depth in turn; A8 keeps the value
    // of each source pixel exactly.
    for (const Case& c : cases) {
        // Each case is run along one axis at a time. The picture is c.from or c.to long on that
        // axis and 1 on the other two, so with one-byte A8 pixels byte i is pixel i along that
        // axis whichever axis it is.
        for (int axis = 0; axis < 3; ++axis) {
            const auto size = [&](std::uint32_t n, int a) { return a == axis ? n : 1u; };
            Picture source(D3DFMT_A8, size(c.from, 0), size(c.from, 1), size(c.from, 2));
            Picture dest(D3DFMT_A8, size(c.to, 0), size(c.to, 1), size(c.to, 2));
            // Source pixel k holds 10 (k + 1), so a destination byte of 30 identifies source pixel
            // 2. Only the first c.from of the five values are copied.
            std::copy_n(std::vector<std::uint8_t>{10, 20, 30, 40, 50}.begin(), c.from, source.bytes.begin());
            ASSERT_EQ(Transfer(dest, source, FilterPoint), S_OK);
            // For 5 to 2, for example, the bytes must be 10 and 30, i.e. source pixels 0 and 2.
            for (std::uint32_t i = 0; i < c.to; ++i)
                EXPECT_EQ(dest.bytes[i], 10 * (c.picks[i] + 1)) << c.from << " to " << c.to << ", axis " << axis << ", " << i;
        }
    }
}

// ---- box ----

TEST(BoxFilter, AveragesSquaresWithAndWithoutDither) {
    // Every 2 x 2 square holds red 1 + 1 + 1 + 0, green 1 + 0 + 0 + 0, blue
    // 1 + 1 + 0 + 0, alpha 255 four times. Without dither the bytes are
    // averaged with rounding; with dither the means (0.75, 0.25, 0.5) meet
    // the ordered dither of each position (odd rows run from the right).
    Picture source(D3DFMT_A8R8G8B8, 4, 4);
    // ARGB words laid out as square[y][x]: red is 1 in three of the four, green in one, blue in
    // two, and alpha is 0xFF everywhere.
    const std::uint32_t square[2][2] = {{0xFF010101u, 0xFF010001u}, {0xFF010000u, 0xFF000000u}};
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) source.SetWord(x, y, 0, square[y % 2][x % 2]);
    struct Case {
        DWORD filter;
        std::uint32_t expected[4];
    };
    // Undithered, (sum + 2) >> 2 gives red (3 + 2) >> 2 = 1, green (1 + 2) >> 2 = 0 and blue (2 +
    // 2) >> 2 = 1, i.e. 0xFF010001 in every pixel. Dithered, each of the four positions has its
    // own expected word.
    const Case cases[] = {
        {FilterBox, {0xFF010001u, 0xFF010001u, 0xFF010001u, 0xFF010001u}},
        {FilterBox | FilterDither, {0xFF010101u, 0xFF010000u, 0xFF010001u, 0xFF000000u}},
    };
    // Each destination pixel is read back with x = i % 2 and y = i / 2.
    for (const Case& c : cases) {
        Picture dest(D3DFMT_A8R8G8B8, 2, 2);
        ASSERT_EQ(Transfer(dest, source, c.filter), S_OK);
        for (std::uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(dest.Word(i % 2, i / 2), c.expected[i]) << std::hex << c.filter << " pixel " << i;
    }
}

// Halving 5 x 5 to 2 x 2 must read only the top-left 4 x 4. The last column and row are set to
// 0xFFFFFFFF, so any use of them would move the result away from 0x80204060.
TEST(BoxFilter, IgnoresTheLastColumnAndRowOfAnOddSource) {
    struct Case {
        D3DFORMAT destFormat;
        DWORD filter;
        std::uint32_t expected;
    };
    // The three cases cover the same halving stored as bytes, through floats because of dithering,
    // and through floats into a format whose X byte is written as 0.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, FilterBox, 0x80204060u},                 // stored bytes
        {D3DFMT_A8R8G8B8, FilterBox | FilterDither, 0x80204060u},  // floats
        {D3DFMT_X8R8G8B8, FilterBox, 0x00204060u},                 // floats, X written as 0
    };
    for (const Case& c : cases) {
        Picture source(D3DFMT_A8R8G8B8, 5, 5);
        source.FillWord(0x80204060u);
        for (std::uint32_t i = 0; i < 5; ++i) {
            source.SetWord(4, i, 0, 0xFFFFFFFFu);
            source.SetWord(i, 4, 0, 0xFFFFFFFFu);
        }
        Picture dest(c.destFormat, 2, 2);
        ASSERT_EQ(Transfer(dest, source, c.filter), S_OK);
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(dest.Word(i % 2, i / 2), c.expected) << c.destFormat << " " << i;
    }
}

// 5 x 5 to 3 x 3 is not a halving. The box request must then give exactly the bytes of the
// triangle filter on the same random source (fixed seed 5).
TEST(BoxFilter, SizesThatDoNotHalveFallThroughToTheTriangleFilter) {
    Picture source(D3DFMT_A8R8G8B8, 5, 5);
    std::mt19937 random(5);
    for (std::uint8_t& b : source.bytes) b = static_cast<std::uint8_t>(random());
    Picture boxed(D3DFMT_A8R8G8B8, 3, 3);
    Picture triangle(D3DFMT_A8R8G8B8, 3, 3);
    ASSERT_EQ(Transfer(boxed, source, FilterBox), S_OK);
    ASSERT_EQ(Transfer(triangle, source, FilterTriangle), S_OK);
    EXPECT_EQ(boxed.bytes, triangle.bytes);
}

// Both one-dimensional cases must average neighbouring pairs: (10 + 20) / 2 = 15 and (31 + 40) / 2
// = 35.5.
TEST(BoxFilter, OneRowOrColumnIsAveragedWithItself) {
    // 1 x 4 to 1 x 2 and 4 x 1 to 2 x 1 go through floats.
    for (const bool tall : {false, true}) {
        Picture source(D3DFMT_A8, tall ? 1 : 4, tall ? 4 : 1);
        source.bytes = {10, 20, 31, 40};
        Picture dest(D3DFMT_A8, tall ? 1 : 2, tall ? 2 : 1);
        ASSERT_EQ(Transfer(dest, source, FilterBox), S_OK);
        EXPECT_EQ(dest.bytes, (std::vector<std::uint8_t>{15, 36})) << tall;  // 35.5 rounds up
    }
}

// ---- the byte routines of the box filter ----

TEST(ByteBoxFilter, AveragesEachFieldOnItsOwn) {
    // Source squares are (a, b, c, d) as stored; X bits come out as 0. Three
    // fields at their maximum and one at 0 give (3m + 2) >> 2 per field.
    struct Case {
        // Format whose byte routine is looked up; a, b, c and d are the stored words of the 2 x 2
        // source in reading order, and expected is the stored result.
        D3DFORMAT format;
        std::uint32_t a, b, c, d;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {D3DFMT_R5G6B5, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0xBDF7},    // 23, 47, 23
        {D3DFMT_R5G6B5, 0x001F, 0x001F, 0x001F, 0x001F, 0x001F},    // no carry into green
        {D3DFMT_X1R5G5B5, 0xFFFF, 0xFFFF, 0xFFFF, 0x8000, 0x5EF7},
        {D3DFMT_A1R5G5B5, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0xDEF7},  // alpha (3 + 2) >> 2 = 1
        {D3DFMT_A1R5G5B5, 0x8000, 0x0000, 0x0000, 0x0000, 0x0000},  // (1 + 2) >> 2 = 0
        {D3DFMT_A4R4G4B4, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0xBBBB},
        {D3DFMT_R3G3B2, 0xFF, 0xFF, 0xFF, 0x00, 0xB6},              // 5, 5, 2
        {D3DFMT_A8, 0xFF, 0xFF, 0xFF, 0x00, 0xBF},
        {D3DFMT_L8, 1, 2, 3, 4, 3},                                 // (10 + 2) >> 2
        {D3DFMT_L8, 1, 1, 1, 2, 1},
        {D3DFMT_L8, 1, 1, 2, 2, 2},
        {D3DFMT_A8R3G3B2, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0xBFB6},
        {D3DFMT_X4R4G4B4, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0x0BBB},
        {D3DFMT_A8L8, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0xBFBF},
        {D3DFMT_A4L4, 0xFF, 0xFF, 0xFF, 0x00, 0xBB},
        {D3DFMT_A8R8G8B8, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xBFBFBFBF},
        {D3DFMT_A8B8G8R8, 0x04030201, 0x04030201, 0x04030201, 0x04030202, 0x04030201},
    };
    // For R5G6B5 with three 0xFFFF and one 0: red (3 x 31 + 2) >> 2 = 23, green (3 x 63 + 2) >> 2
    // = 47, blue 23. Packed as 23 << 11 | 47 << 5 | 23, that is 0xBDF7.
    for (const Case& c : cases) {
        Picture source(c.format, 2, 2);
        source.SetWord(0, 0, 0, c.a);
        source.SetWord(1, 0, 0, c.b);
        source.SetWord(0, 1, 0, c.c);
        source.SetWord(1, 1, 0, c.d);
        Picture dest(c.format, 1, 1);
        // The routine is called directly, bypassing the blit, with the source width and height,
        // the source pitch, the destination pointer and the destination pitch.
        const detail::ByteBoxRoutine routine = detail::FindByteBoxRoutine(c.format);
        ASSERT_NE(routine, nullptr) << c.format;
        routine(source.bytes.data(), 2, 2, source.RowPitch(), dest.bytes.data(), dest.RowPitch());
        EXPECT_EQ(dest.Word(0), c.expected) << std::hex << c.format;
    }
    // Formats with no byte routine return null; these two are checked explicitly.
    EXPECT_EQ(detail::FindByteBoxRoutine(D3DFMT_R8G8B8), nullptr);
    EXPECT_EQ(detail::FindByteBoxRoutine(D3DFMT_A2R10G10B10), nullptr);
}

// Every variant of the four-byte routine the processor runs gives the
// portable bytes.
TEST(ByteBoxFilter, EveryVariantMatchesThePortableOneOnEveryWidth) {
    // Starts at set 1, so set 0 is not compared here. Sets with no four-byte variant, or that the
    // running processor cannot execute, are skipped.
    for (int level = 1; level < platform::kKernelSetCount; ++level) {
        const auto set = static_cast<platform::KernelSet>(level);
        const detail::ByteBoxRoutine variant = detail::BoxFilterFourBytesVariant(set);
        if (variant == nullptr || !platform::KernelSetRuns(set, platform::CpuFeatures())) continue;
        SCOPED_TRACE(platform::KernelSetName(set));
        std::mt19937 random(11);
        // Every even width from 2 to 40, with heights 2 and 6, giving one and three output rows.
        for (std::uint32_t width = 2; width <= 40; width += 2) {
            for (std::uint32_t height : {2u, 6u}) {
                // Each halved row holds width / 2 pixels of 4 bytes, i.e. width times 2 bytes, so
                // the extra 8 bytes of destination pitch are padding. This makes each routine rely
                // on the pitch and not on the row's pixel count.
                const std::uint32_t sourcePitch = width * 4 + 12;  // rows apart by more than their pixels
                const std::uint32_t destPitch = width * 2 + 8;
                std::vector<std::uint8_t> source(std::size_t{sourcePitch} * height);
                for (std::uint8_t& b : source) b = static_cast<std::uint8_t>(random());
                // Both outputs start as identical 0x5A fill and whole buffers are compared, so
                // padding bytes must also come out the same from both routines.
                std::vector<std::uint8_t> plain(std::size_t{destPitch} * height / 2, 0x5A);
                std::vector<std::uint8_t> vector = plain;
                detail::BoxFilterFourBytes(source.data(), width, height, sourcePitch, plain.data(), destPitch);
                variant(source.data(), width, height, sourcePitch, vector.data(), destPitch);
                ASSERT_EQ(plain, vector) << width << " x " << height;
            }
        }
    }
}

// Fixture for tests that rebind the 32-bit box routines, with and without vector code.
class XByte : public ::testing::Test {
protected:
    // Clears the registry value and resets the processor and MMX state, then binds again, so later
    // tests see the default binding whatever a case changed.
    void TearDown() override {
        qv::testing::ClearRegistryValue("DisableMMX");
        qv::testing::ResetProcessor();
        math::ResetMmxState();
        detail::BindByteBox32();
    }
    // Binds the 32-bit entries with or without the vector routine.
    static bool Bind(bool disableVectors) {
        if (disableVectors) {
            qv::testing::SetRegistryDword("DisableMMX", 1);
        } else {
            qv::testing::ClearRegistryValue("DisableMMX");
        }
        math::ResetMmxState();
        return detail::BindByteBox32();
    }
};

TEST_F(XByte, IsAveragedByTheVectorRoutineAndZeroWithoutIt) {
    // Without vectors, ARGB uses the four-byte routine and XRGB the three-byte one. With vectors,
    // both use the chosen four-byte routine, so the X byte gets averaged like alpha.
    const detail::ByteBox32Routines plain = detail::ChooseByteBox32(false);
    EXPECT_EQ(plain.argb, &detail::BoxFilterFourBytes);
    EXPECT_EQ(plain.xrgb, &detail::BoxFilterThreeBytes);
    const detail::ByteBox32Routines vector = detail::ChooseByteBox32(true);
    EXPECT_EQ(vector.argb, detail::ChosenBoxFilterFourBytes());
    EXPECT_EQ(vector.xrgb, detail::ChosenBoxFilterFourBytes());

    // X bytes 0x10, 0x20, 0x30, 0x40 in every square average to 0x28.
    Picture source(D3DFMT_X8R8G8B8, 4, 4);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) source.SetWord(x, y, 0, (0x10u * (1 + x % 2 + 2 * (y % 2))) << 24 | 0x445566u);
    struct Case {
        bool disableVectors;
        DWORD filter;
        std::uint32_t expected;
    };
    // The three-byte routine writes X as 0. The vector routine carries the averaged 0x28. With the
    // gamma flags the float path writes X as 0 even when vectors are bound.
    const Case cases[] = {
        {true, FilterBox, 0x00445566u},
        {false, FilterBox, 0x28445566u},
        {false, FilterBox | FilterSrgbIn | FilterSrgbOut, 0x00445566u},  // gamma: through floats
    };
    for (const Case& c : cases) {
        const bool vectors = Bind(c.disableVectors);
        // Skipping ends the whole test, but the disabled-vector case before it has already been
        // checked.
        if (!c.disableVectors && !vectors) GTEST_SKIP() << "no vector routine on this processor or build";
        Picture dest(D3DFMT_X8R8G8B8, 2, 2);
        ASSERT_EQ(Transfer(dest, source, c.filter), S_OK);
        for (std::uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(dest.Word(i % 2, i / 2), c.expected) << std::hex << c.filter << " " << c.disableVectors;
    }
}

// ---- weights along one axis ----

TEST(LinearTaps, TypedCases) {
    // n source pixels to m destination pixels with or without wrapping, and the two taps expected
    // for each destination pixel.
    struct Case {
        std::uint32_t n, m;
        bool wrap;
        std::vector<detail::LinearTap> taps;
    };
    // Destination i samples source position (i + 0.5) n / m − 0.5. For 2 to 4, i = 0 gives −0.25,
    // that is 0.25 on pixel −1 and 0.75 on pixel 0; i = 1 gives 0.25, that is 0.75 on pixel 0 and
    // 0.25 on pixel 1. For 4 to 2, i = 0 gives 0.5, split evenly between pixels 0 and 1.
    const Case cases[] = {
        // The -1 of destination 0 is held on pixel 0 or wraps to pixel 1.
        {2, 4, false, {{0, 0.25f, 0, 0.75f}, {0, 0.75f, 1, 0.25f}, {0, 0.25f, 1, 0.75f}, {1, 0.75f, 1, 0.25f}}},
        {2, 4, true, {{1, 0.25f, 0, 0.75f}, {0, 0.75f, 1, 0.25f}, {0, 0.25f, 1, 0.75f}, {1, 0.75f, 0, 0.25f}}},
        {4, 2, false, {{0, 0.5f, 1, 0.5f}, {2, 0.5f, 3, 0.5f}}},
        {3, 3, true, {{0, 1.0f, 1, 0.0f}, {1, 1.0f, 2, 0.0f}, {2, 1.0f, 0, 0.0f}}},
    };
    for (const Case& c : cases) {
        // The result is indexed like an array of m taps. A null result for zero sizes is checked
        // after the loop.
        const auto taps = detail::BuildLinearTaps(c.n, c.m, c.wrap);
        ASSERT_NE(taps, nullptr);
        for (std::uint32_t i = 0; i < c.m; ++i) {
            const detail::LinearTap& want = c.taps[i];
            EXPECT_EQ(taps[i].first, want.first) << c.n << " to " << c.m << " wrap " << c.wrap << " at " << i;
            EXPECT_EQ(taps[i].second, want.second) << c.n << " to " << c.m << " wrap " << c.wrap << " at " << i;
            EXPECT_FLOAT_EQ(taps[i].firstWeight, want.firstWeight) << i;
            EXPECT_FLOAT_EQ(taps[i].secondWeight, want.secondWeight) << i;
        }
    }
    // A zero source or destination size yields null.
    EXPECT_EQ(detail::BuildLinearTaps(0, 4, true), nullptr);
    EXPECT_EQ(detail::BuildLinearTaps(4, 0, true), nullptr);
}

// Weights are grouped by source pixel: begin and end of source j bound the (destination, weight)
// pairs that pixel contributes.
TEST(TriangleWeights, SameSizeSpreadsAnEighthToEachNeighbour) {
    using Pairs = std::vector<std::pair<std::uint32_t, float>>;
    struct Case {
        bool wrap;
        std::uint32_t source;
        Pairs pairs;
    };
    // Interior source 2: its tent, centred at 2.5, covers 0.75 of destination pixel 2 and 0.125 of
    // pixels 1 and 3. Clamped source 0 is flat left of 0.5, so destination 0 gets 0.5 + 0.375 =
    // 0.875.
    const Case cases[] = {
        {false, 0, {{0, 0.875f}, {1, 0.125f}}},  // the outer half is flat
        {false, 2, {{1, 0.125f}, {2, 0.75f}, {3, 0.125f}}},
        {false, 4, {{3, 0.125f}, {4, 0.875f}}},
        {true, 0, {{4, 0.125f}, {0, 0.75f}, {1, 0.125f}}},
        {true, 4, {{3, 0.125f}, {4, 0.75f}, {0, 0.125f}}},
    };
    for (const Case& c : cases) {
        const auto weights = detail::BuildTriangleWeights(5, 5, c.wrap);
        ASSERT_NE(weights, nullptr);
        Pairs got;
        // Pairs are compared in stored order, so with wrapping source 0 must list destination 4
        // before 0 and 1.
        for (const detail::TriangleWeight* p = weights->begin(c.source); p != weights->end(c.source); ++p)
            got.emplace_back(p->dest, p->weight);
        ASSERT_EQ(got.size(), c.pairs.size()) << "wrap " << c.wrap << " source " << c.source;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.pairs[i].first) << "wrap " << c.wrap << " source " << c.source << " pair " << i;
            EXPECT_NEAR(got[i].second, c.pairs[i].second, 1e-6) << "wrap " << c.wrap << " source " << c.source;
        }
    }
    EXPECT_EQ(detail::BuildTriangleWeights(0, 5, false), nullptr);
    EXPECT_EQ(detail::BuildTriangleWeights(5, 0, true), nullptr);
}

// Summed over all sources, each destination pixel must receive weight 1 within 2e-5. Sizes up to
// 2048 keep float accumulation error in view.
TEST(TriangleWeights, EveryDestinationPixelReceivesAWholePixel) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {3, 5}, {5, 3}, {10, 3},
                                                             {3, 10}, {2048, 1536}, {1536, 2048}, {1000, 1}};
    for (const auto& [n, m] : sizes) {
        for (const bool wrap : {false, true}) {
            const auto weights = detail::BuildTriangleWeights(n, m, wrap);
            ASSERT_NE(weights, nullptr);
            std::vector<double> total(m, 0.0);
            for (std::uint32_t j = 0; j < n; ++j)
                for (const detail::TriangleWeight* p = weights->begin(j); p != weights->end(j); ++p) {
                    // Checked before indexing total, so an out-of-range destination stops the test
                    // instead of writing past the vector.
                    ASSERT_LT(p->dest, m);
                    total[p->dest] += p->weight;
                }
            for (std::uint32_t d = 0; d < m; ++d)
                ASSERT_NEAR(total[d], 1.0, 2e-5) << n << " to " << m << " wrap " << wrap << " at " << d;
        }
    }
}

// A two-pixel source (0 and 200) enlarged to four pixels, under different edge handling.
TEST(Wrapping, FirstPixelOfAnEnlargementMixesInTheLastSourcePixel) {
    struct Case {
        DWORD filter;
        std::vector<std::uint8_t> expected;
    };
    // Wrapped linear taps from the table above: destination 0 is 0.25 x 200 + 0.75 x 0 = 50 and
    // destination 3 is 150. Clamped, the ends reach 0 and 200. Here the triangle filter clamped
    // gives the same bytes.
    const Case cases[] = {
        {FilterLinear, {50, 50, 150, 150}},                                // 0.25 x 200 + 0.75 x 0, ...
        {FilterLinear | FilterClampU | FilterClampV, {0, 50, 150, 200}},
        {FilterTriangle | FilterClampU | FilterClampV, {0, 50, 150, 200}},
    };
    for (const Case& c : cases) {
        Picture source(D3DFMT_A8, 2, 1);
        source.bytes = {0, 200};
        Picture dest(D3DFMT_A8, 4, 1);
        ASSERT_EQ(Transfer(dest, source, c.filter), S_OK);
        EXPECT_EQ(dest.bytes, c.expected) << std::hex << c.filter;
    }
    // The triangle filter's first pixel takes an eighth of its weight from
    // the far edge when wrapping.
    Picture source(D3DFMT_A8, 2, 1);
    source.bytes = {0, 200};
    Picture dest(D3DFMT_A8, 4, 1);
    ASSERT_EQ(Transfer(dest, source, FilterTriangle), S_OK);
    // Wrapping gives only bounds: the first pixel gains from 200 and the last loses toward 0.
    EXPECT_GT(dest.bytes[0], 0);
    EXPECT_LT(dest.bytes[3], 200);
}

// ---- every filter, flat pictures ----

TEST(Filters, FlatPicturesStayFlat) {
    // Width and height of one picture in the size pairs below.
    struct Size {
        std::uint32_t w, h;
    };
    const std::pair<Size, Size> sizes[] = {{{8, 8}, {4, 4}}, {{8, 8}, {3, 5}},  {{5, 7}, {11, 9}},
                                           {{1, 1}, {3, 2}}, {{6, 1}, {2, 1}}, {{9, 4}, {4, 2}}};
    // Every kind is combined with every modifier, and each size pair into both destination
    // formats, 192 blits in all.
    const DWORD kinds[] = {FilterPoint, FilterBox, FilterLinear, FilterTriangle};
    const DWORD modifiers[] = {0, FilterClampU | FilterClampV, FilterDither, FilterDiffuse};
    const D3DFORMAT destFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16};
    for (const auto& [from, to] : sizes) {
        Picture source(D3DFMT_A8R8G8B8, from.w, from.h);
        source.FillWord(0x80C04020u);
        for (const D3DFORMAT format : destFormats) {
            // The reference pixel is the flat colour converted 1 x 1 with no filter. It carries
            // the same format conversion as the destination, so only the filter is under test.
            Picture expected(format, 1, 1);
            Picture flat(D3DFMT_A8R8G8B8, 1, 1);
            flat.FillWord(0x80C04020u);
            ASSERT_EQ(Transfer(expected, flat, FilterNone), S_OK);
            for (const DWORD kind : kinds)
                for (const DWORD modifier : modifiers) {
                    Picture dest(format, to.w, to.h);
                    ASSERT_EQ(Transfer(dest, source, kind | modifier), S_OK);
                    // Every destination pixel must match the reference byte for byte.
                    for (std::uint32_t y = 0; y < to.h; ++y)
                        for (std::uint32_t x = 0; x < to.w; ++x)
                            ASSERT_EQ(std::memcmp(dest.At(x, y), expected.bytes.data(), dest.bytesPerPixel), 0)
                                << from.w << "x" << from.h << " to " << to.w << "x" << to.h << " format " << format
                                << " filter " << std::hex << (kind | modifier) << " at " << std::dec << x << "," << y;
                }
        }
    }
}

TEST(Filters, EveryFormatPairWithACodecKeepsAFlatPictureFlat) {
    // Each source format holds one colour everywhere (as its own codec
    // stores it); every destination pixel must then decode alike. No channel
    // of the colour lies near a rounding step of any field width, so that
    // weights adding to 1 only up to rounding cannot tip a pixel over.
    const FloatPixel colour{0.4142f, 0.2718f, 0.7071f, 0.8f};
    const DWORD filters[] = {FilterPoint, FilterBox, FilterLinear | FilterClampU | FilterClampV, FilterTriangle};
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{4, 2}, {3, 5}};
    int pairs = 0;
    // Every ordered pair of codec layouts, including a format to itself.
    for (const detail::CodecLayout& from : detail::kCodecLayouts) {
        for (const detail::CodecLayout& to : detail::kCodecLayouts) {
            for (const auto& [n, m] : sizes) {
                // Square sources of n pixels go to squares of m, one smaller (4 to 2) and one
                // larger (3 to 5).
                Picture source(from.format, n, n);
                ASSERT_TRUE(FillPixel(source, colour)) << from.format;
                for (const DWORD filter : filters) {
                    Picture dest(to.format, m, m);
                    ASSERT_EQ(Transfer(dest, source, filter), S_OK) << from.format << " to " << to.format;
                    // Only uniformity is checked: each decoded pixel against the first within
                    // 1e-5, not against the colour itself.
                    const std::vector<FloatPixel> got = Decode(dest);
                    ASSERT_EQ(got.size(), std::size_t{m} * m);
                    for (const FloatPixel& p : got) {
                        ASSERT_NEAR(p.r, got[0].r, 1e-5) << from.format << " to " << to.format << " filter " << filter;
                        ASSERT_NEAR(p.g, got[0].g, 1e-5) << from.format << " to " << to.format << " filter " << filter;
                        ASSERT_NEAR(p.b, got[0].b, 1e-5) << from.format << " to " << to.format << " filter " << filter;
                        ASSERT_NEAR(p.a, got[0].a, 1e-5) << from.format << " to " << to.format << " filter " << filter;
                    }
                }
            }
            ++pairs;
        }
    }
    // The nested loops must have covered 39 layouts on each side.
    EXPECT_EQ(pairs, 39 * 39);
}

TEST(Filters, GammaGoesThroughTheCodecs) {
    // Both sides gamma encoded: a flat grey stays itself. Only the source
    // encoded: the grey is taken to linear values and comes out darker.
    for (const DWORD kind : {FilterPoint, FilterBox, FilterLinear, FilterTriangle}) {
        // Grey 128 in L8, halved from 6 x 6 to 3 x 3 by each kind.
        Picture source(D3DFMT_L8, 6, 6);
        source.FillWord(128);
        Picture both(D3DFMT_L8, 3, 3);
        ASSERT_EQ(Transfer(both, source, kind | FilterSrgbIn | FilterSrgbOut), S_OK);
        Picture in(D3DFMT_L8, 3, 3);
        ASSERT_EQ(Transfer(in, source, kind | FilterSrgbIn), S_OK);
        for (std::size_t i = 0; i < 9; ++i) {
            // A tolerance of one step on either side.
            EXPECT_NEAR(both.bytes[i], 128, 1) << kind;
            EXPECT_NEAR(in.bytes[i], 56, 1) << kind;  // 0.5 ^ 2.2 of 255
        }
    }
}

// ---- rows written in order ----

// A real codec that also records the rows it is asked to decode and encode.
class RecordingCodec final : public PixelCodec {
public:
    // The base takes the region, the format's bit count and the inner codec's range. The inner
    // codec does all the decoding and encoding.
    RecordingCodec(const PixelRegion& region, CodecPtr inner)
        : PixelCodec(region, LookUpPixelFormat(region.format).bitsPerPixel, inner->range()), inner_(std::move(inner)) {}
    // The (slice, row) pair is recorded before forwarding, so the log follows call order.
    void DecodeRow(std::uint32_t row, std::uint32_t slice, FloatPixel* out) override {
        decoded.emplace_back(slice, row);
        inner_->DecodeRow(row, slice, out);
    }
    void EncodeRow(std::uint32_t row, std::uint32_t slice, FloatPixel* in) override {
        rows.emplace_back(slice, row);
        inner_->EncodeRow(row, slice, in);
    }
    // Logs in call order: source rows decoded and destination rows encoded, each as (slice, row).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> decoded;  // (slice, row)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;     // encoded (slice, row)

private:
    // Owned codec that performs the real work.
    CodecPtr inner_;
};

TEST(Filters, WriteEveryRowOfASliceOnceInIncreasingOrder) {
    using Filter = HRESULT (*)(PixelCodec&, PixelCodec&);
    struct Case {
        const char* name;
        Filter filter;
        // Width, height and depth of source and destination.
        std::uint32_t from[3], to[3];
    };
    const Case cases[] = {
        {"point", [](PixelCodec& s, PixelCodec& d) { return PointFilter(s, d); }, {4, 9, 1}, {3, 4, 1}},
        {"box", [](PixelCodec& s, PixelCodec& d) { return BoxFilter2D(s, d, true); }, {8, 9, 1}, {4, 4, 1}},
        {"box 3D", [](PixelCodec& s, PixelCodec& d) { return BoxFilter3D(s, d); }, {4, 4, 4}, {2, 2, 2}},
        {"linear", [](PixelCodec& s, PixelCodec& d) { return LinearFilter2D(s, d, FilterEdges{}); }, {4, 3, 1}, {5, 8, 1}},
        {"linear 3D", [](PixelCodec& s, PixelCodec& d) { return LinearFilter3D(s, d, FilterEdges{}); }, {4, 3, 2}, {5, 8, 3}},
        {"triangle down", [](PixelCodec& s, PixelCodec& d) { return TriangleFilter2D(s, d, FilterEdges{}); }, {4, 9, 1}, {3, 4, 1}},
        {"triangle up", [](PixelCodec& s, PixelCodec& d) { return TriangleFilter2D(s, d, FilterEdges{}); }, {4, 3, 1}, {3, 8, 1}},
        {"triangle one row", [](PixelCodec& s, PixelCodec& d) { return TriangleFilter2D(s, d, FilterEdges{}); }, {4, 1, 1}, {3, 5, 1}},
        {"triangle clamped", [](PixelCodec& s, PixelCodec& d) { return TriangleFilter2D(s, d, FilterEdges{true, true, true}); }, {4, 9, 1}, {3, 4, 1}},
        {"triangle 3D", [](PixelCodec& s, PixelCodec& d) { return TriangleFilter3D(s, d, FilterEdges{}); }, {3, 5, 7}, {4, 2, 3}},
        {"triangle 3D up", [](PixelCodec& s, PixelCodec& d) { return TriangleFilter3D(s, d, FilterEdges{}); }, {3, 2, 2}, {2, 3, 5}},
    };
    for (const Case& c : cases) {
        Picture source(D3DFMT_A8R8G8B8, c.from[0], c.from[1], c.from[2]);
        Picture dest(D3DFMT_A8R8G8B8, c.to[0], c.to[1], c.to[2]);
        CodecPtr from(CreatePixelCodec(source.Region()));
        const PixelRegion region = dest.Region();
        // Only the destination codec records; the source is a plain codec.
        RecordingCodec to(region, CreatePixelCodec(region));
        ASSERT_TRUE(from);
        ASSERT_EQ(c.filter(*from, to), S_OK) << c.name;
        // Sorting stably by slice keeps the order in which each slice's rows were written. Slices
        // may interleave, but within one slice the rows must come out 0, 1, …, h − 1, each exactly
        // once.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> slices = to.rows;
        std::stable_sort(slices.begin(), slices.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // h times d encodes in all: one per destination row of every slice.
        ASSERT_EQ(slices.size(), std::size_t{c.to[1]} * c.to[2]) << c.name;
        for (std::size_t i = 0; i < slices.size(); ++i) {
            EXPECT_EQ(slices[i].first, i / c.to[1]) << c.name;
            EXPECT_EQ(slices[i].second, i % c.to[1]) << c.name << " slice " << slices[i].first;
        }
    }
}

// The source codec records here, and every source row of every slice must be decoded exactly once.
TEST(TriangleFilter, DecodesEverySourceRowOnce) {
    struct Case {
        std::uint32_t from[3], to[3];
        FilterEdges edges;
    };
    const FilterEdges wrap{};
    const FilterEdges clamp{true, true, true};
    const Case cases[] = {
        {{5, 9, 1}, {3, 4, 1}, wrap},  {{5, 9, 1}, {3, 4, 1}, clamp}, {{3, 3, 1}, {7, 20, 1}, wrap},
        {{3, 3, 1}, {7, 20, 1}, clamp}, {{2, 1, 1}, {3, 6, 1}, wrap},  {{3, 4, 5}, {2, 6, 2}, wrap},
        {{3, 4, 2}, {2, 3, 7}, wrap},
    };
    for (const Case& c : cases) {
        Picture source(D3DFMT_A8R8G8B8, c.from[0], c.from[1], c.from[2]);
        Picture dest(D3DFMT_A8R8G8B8, c.to[0], c.to[1], c.to[2]);
        const PixelRegion region = source.Region();
        RecordingCodec from(region, CreatePixelCodec(region));
        CodecPtr to(CreatePixelCodec(dest.Region()));
        // The 2D filter is used only when both depths are 1; otherwise the 3D one.
        const HRESULT hr = c.from[2] == 1 && c.to[2] == 1 ? TriangleFilter2D(from, *to, c.edges)
                                                          : TriangleFilter3D(from, *to, c.edges);
        ASSERT_EQ(hr, S_OK);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> decoded = from.decoded;
        // Sorted (slice, row) pairs must equal the full list 0..d − 1 by 0..h − 1 with no repeats.
        std::sort(decoded.begin(), decoded.end());
        ASSERT_EQ(decoded.size(), std::size_t{c.from[1]} * c.from[2]) << c.from[1] << " to " << c.to[1];
        for (std::size_t i = 0; i < decoded.size(); ++i)
            EXPECT_EQ(decoded[i], std::make_pair(static_cast<std::uint32_t>(i / c.from[1]),
                                                 static_cast<std::uint32_t>(i % c.from[1])));
    }
}

// ---- volumes ----

TEST(Volumes, BoxAveragesCubes) {
    // A8 values v(x, y, z) = 8 x + 16 y + 32 z: every 2 x 2 x 2 cube's mean
    // is its corner value plus 4 + 8 + 16.
    Picture source(D3DFMT_A8, 4, 4, 4);
    // The largest value is 24 + 48 + 96 = 168, which fits a byte.
    for (std::uint32_t z = 0; z < 4; ++z)
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) source.SetWord(x, y, z, 8 * x + 16 * y + 32 * z);
    // Destination (x, y, z) covers the cube whose corner is source (2x, 2y, 2z), valued 16x + 32y
    // + 64z. For example (1, 1, 1) must be 112 + 28 = 140.
    Picture dest(D3DFMT_A8, 2, 2, 2);
    ASSERT_EQ(Transfer(dest, source, FilterBox), S_OK);
    for (std::uint32_t z = 0; z < 2; ++z)
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 2; ++x)
                EXPECT_EQ(dest.Word(x, y, z), 16 * x + 32 * y + 64 * z + 28) << x << "," << y << "," << z;

    // A source one slice deep does not halve to depth 0: the triangle
    // filter takes over.
    Picture thin(D3DFMT_A8, 4, 4, 1);
    thin.FillWord(90);
    Picture three(D3DFMT_A8, 2, 2, 3);
    ASSERT_EQ(Transfer(three, thin, FilterBox), S_OK);
    for (const std::uint8_t b : three.bytes) EXPECT_EQ(b, 90);
}

TEST(Volumes, LinearInterpolatesBetweenSlices) {
    // Slices 0 and 200 stretched over 4 slices (clamped): 0, 50, 150, 200.
    Picture source(D3DFMT_A8, 3, 2, 2);
    // Slice 0 stays 0 and slice 1, from SlicePitch to the end, is 200.
    std::fill(source.bytes.begin() + source.SlicePitch(), source.bytes.end(), 200);
    Picture dest(D3DFMT_A8, 5, 3, 4);
    // Along depth, destination k samples (k + 0.5) x 2 / 4 − 0.5: −0.25 clamps to slice 0 (0);
    // 0.25 gives 0.25 x 200 = 50; 0.75 gives 150; 1.25 clamps to slice 1 (200).
    ASSERT_EQ(Transfer(dest, source, FilterLinear | FilterClampU | FilterClampV | FilterClampW), S_OK);
    const std::uint32_t expected[4] = {0, 50, 150, 200};
    for (std::uint32_t z = 0; z < 4; ++z)
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(dest.Word(x, y, z), expected[z]) << x << "," << y << "," << z;
}

// ---- the triangle filter against its definition ----

// Weight of source pixel j on destination pixel p, n source pixels spread
// over m: the integral over the destination pixel of a tent of height 1 and
// half-width one source pixel, centred on the source pixel, in source
// coordinates u = t n / m. Clamped, the tents of the edge pixels are flat
// outside their centres; wrapped, the tents repeat every n pixels.
double OracleWeight(std::uint32_t n, std::uint32_t m, bool wrap, std::uint32_t j, std::uint32_t p) {
    // Source pixels per destination pixel; 5 to 5 gives 1.
    const double scale = static_cast<double>(n) / m;  // source pixels per destination pixel
    // Pixel j's tent is centred at the middle of the pixel.
    const double centre = j + 0.5;
    // Height of pixel j's influence at source position u. Wrapped, the tents shifted by −n, 0 and
    // +n are summed. Clamped, the first pixel is 1 at or left of its centre and the last at or
    // right of it. With n = 1 both hold, so every weight is 1.
    const auto height = [&](double u) {
        double h = 0.0;
        for (int k = wrap ? -1 : 0; k <= (wrap ? 1 : 0); ++k) {
            const double c = centre + static_cast<double>(k) * n;
            if (!wrap && ((j == 0 && u <= c) || (j == n - 1 && u >= c))) return 1.0;
            h += std::max(0.0, 1.0 - std::fabs(u - c));
        }
        return h;
    };
    // The tent is straight between its corners: split there and add trapezoids.
    std::vector<double> cuts = {p * scale, (p + 1.0) * scale};
    for (int k = -1; k <= 1; ++k)
        for (const double corner : {centre - 1, centre, centre + 1}) {
            const double u = corner + static_cast<double>(k) * n;
            if (u > cuts[0] && u < (p + 1.0) * scale) cuts.push_back(u);
        }
    std::sort(cuts.begin(), cuts.end());
    // For clamped source 0, 5 to 5, p = 0: cuts 0, 0.5 and 1 with heights 1, 1 and 0.5 give 0.5 +
    // 0.375 = 0.875.
    double area = 0.0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
        area += (cuts[i + 1] - cuts[i]) * (height(cuts[i]) + height(cuts[i + 1])) / 2;
    // Dividing by scale measures the area per destination pixel width.
    return area / scale;  // in destination pixels
}

// Width, height and depth of one picture.
struct Volume {
    std::uint32_t w, h, d;
};

// The filtered picture, channel by channel, in double precision.
std::vector<double> OracleTriangle(const std::vector<float>& in, Volume from, Volume to, bool wrapU, bool wrapV,
                                   bool wrapW) {
    // Four interleaved channels per pixel, indexed ((z h + y) w + x) 4 + ch in both input and
    // output. The channel order is irrelevant since it maps straight through.
    std::vector<double> out(std::size_t{to.w} * to.h * to.d * 4, 0.0);
    for (std::uint32_t k = 0; k < to.d; ++k)
        for (std::uint32_t r = 0; r < to.h; ++r)
            for (std::uint32_t c = 0; c < to.w; ++c)
                for (std::uint32_t z = 0; z < from.d; ++z)
                    for (std::uint32_t y = 0; y < from.h; ++y)
                        for (std::uint32_t x = 0; x < from.w; ++x) {
                            // The weight is separable: the product of the three one-axis weights.
                            // Every destination visits every source pixel, so only small sizes
                            // stay fast.
                            const double w = OracleWeight(from.w, to.w, wrapU, x, c) *
                                             OracleWeight(from.h, to.h, wrapV, y, r) *
                                             OracleWeight(from.d, to.d, wrapW, z, k);
                            for (int ch = 0; ch < 4; ++ch)
                                out[((std::size_t{k} * to.h + r) * to.w + c) * 4 + ch] +=
                                    w * in[((std::size_t{z} * from.h + y) * from.w + x) * 4 + ch];
                        }
    return out;
}

TEST(TriangleFilter, MatchesTheOracleOnRandomPictures) {
    struct Case {
        Volume from, to;
        DWORD clamps;
    };
    // Any axis without its clamp bit is wrapped, and the oracle below gets the negated bits.
    constexpr DWORD kAll = FilterClampU | FilterClampV | FilterClampW;
    const Case cases[] = {
        {{5, 4, 1}, {3, 7, 1}, 0},     {{5, 4, 1}, {3, 7, 1}, kAll},          {{7, 3, 1}, {2, 2, 1}, FilterClampU},
        {{4, 4, 1}, {9, 1, 1}, FilterClampV}, {{1, 1, 1}, {3, 3, 1}, 0},     {{1, 1, 1}, {3, 3, 1}, kAll},
        {{6, 6, 1}, {6, 5, 1}, 0},     {{3, 4, 5}, {2, 3, 2}, 0},             {{3, 4, 5}, {2, 3, 2}, kAll},
        {{2, 2, 2}, {3, 4, 5}, 0},     {{2, 3, 2}, {3, 2, 5}, FilterClampW},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const Case& c : cases) {
        // Four-float pixels avoid quantisation, so the filter is compared to the oracle within
        // 1e-4. Values lie in [0, 1).
        Picture source(D3DFMT_A32B32G32R32F, c.from.w, c.from.h, c.from.d);
        std::vector<float> values(source.bytes.size() / 4);
        for (float& v : values) v = unit(random);
        // Raw copy of the random floats into the picture, one float per four bytes.
        std::memcpy(source.bytes.data(), values.data(), source.bytes.size());
        Picture dest(D3DFMT_A32B32G32R32F, c.to.w, c.to.h, c.to.d);
        ASSERT_EQ(Transfer(dest, source, FilterTriangle | c.clamps), S_OK);
        const std::vector<double> want = OracleTriangle(values, c.from, c.to, !(c.clamps & FilterClampU),
                                                        !(c.clamps & FilterClampV), !(c.clamps & FilterClampW));
        std::vector<float> got(dest.bytes.size() / 4);
        std::memcpy(got.data(), dest.bytes.data(), dest.bytes.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-4) << c.from.w << "x" << c.from.h << "x" << c.from.d << " to " << c.to.w
                                               << "x" << c.to.h << "x" << c.to.d << " clamps " << std::hex << c.clamps
                                               << std::dec << " value " << i;
    }
}

TEST(TriangleFilter, IntegerFormatsRoundTheOracleAndStayInRange) {
    // Bytes within one step of the oracle; sums that reach past 1 by
    // rounding are clamped before encoding.
    Picture source(D3DFMT_A8R8G8B8, 7, 5);
    std::mt19937 random(3);
    // About half the bytes are 255 (when the first draw is odd), so many weighted sums sit near 1
    // and rounding may push them past it.
    for (std::uint8_t& b : source.bytes) b = static_cast<std::uint8_t>(random() % 2 ? 255 : random());
    Picture dest(D3DFMT_A8R8G8B8, 4, 8);
    ASSERT_EQ(Transfer(dest, source, FilterTriangle), S_OK);
    std::vector<float> values(source.bytes.size());
    // Bytes are scaled to [0, 1]. No clamp flags were passed, so the oracle wraps on all three
    // axes.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = source.bytes[i] / 255.0f;
    const std::vector<double> want = OracleTriangle(values, {7, 5, 1}, {4, 8, 1}, true, true, true);
    // Each byte must be the oracle rounded to a whole step: within half a step, plus 1e-3 of
    // slack.
    for (std::size_t i = 0; i < dest.bytes.size(); ++i)
        EXPECT_NEAR(dest.bytes[i], want[i] * 255, 0.5 + 1e-3) << i;
}

}  // namespace
}  // namespace qv

// DDS reader.
#include <gtest/gtest.h>

#include "quorvane/image/load_error.h"
#include "readers/reader_test_support.h"

namespace qv {
namespace {

using test::ByteWriter;
using test::Bytes;
using test::Decode;
using test::PixelRgba;
using test::ReadFixture;
using test::Result;
using test::Rgba;
using test::StbDecode;
using test::StbPicture;

// Bit values for the pixel-format flags field. With the FourCC bit set, the format comes from the
// FourCC field. The RGB, alpha and palette bits make the reader match bit counts and masks
// instead, as the PixelFormatMatching cases show.
constexpr std::uint32_t kFourCCFlag = 0x4;
constexpr std::uint32_t kRgbFlag = 0x40;
constexpr std::uint32_t kAlphaPixelsFlag = 0x1;
constexpr std::uint32_t kPaletteFlag = 0x20;
// A header-flag bit that makes a file without the extended header honour its depth field. When the
// bit is clear, the depth is ignored and the file loads as a plain texture, as LevelSizes checks.
constexpr std::uint32_t kDepthFlag = 0x800000;

// Inputs for MakeDds. The defaults describe a 4 x 4 DXT1 texture whose payload is its single
// 8-byte block, and RefusedFiles confirms that this file decodes with S_OK.
struct DdsFields {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t depth = 0;
    std::uint32_t headerFlags = 0x1007;
    // 0 still decodes as one level, as the default file shows, so tests set this only to ask for
    // more levels.
    std::uint32_t mips = 0;
    // The size field of the pixel-format block. 32 is accepted, and 24 is refused in
    // PixelFormatMatching.
    std::uint32_t pfSize = 32;
    std::uint32_t pfFlags = kFourCCFlag;
    std::uint32_t fourCC = MakeFourCC('D', 'X', 'T', '1');
    std::uint32_t bitCount = 0;
    std::array<std::uint32_t, 4> masks{};
    std::uint32_t caps2 = 0;
    std::vector<std::uint32_t> extended;  // the extended header's five fields, or none
    // The number of bytes appended after the header or headers. Tests size it to the exact need,
    // so that taking away one byte turns S_OK into E_FAIL.
    std::size_t payload = 8;
};

// Together with kFourCCFlag, this FourCC makes the reader expect the 20-byte extended header. With
// only kRgbFlag set, it is ignored and the masks decide the format.
constexpr std::uint32_t kDx10 = MakeFourCC('D', 'X', '1', '0');

// A 4 x 4 file with the extended header: DXGI format, resource dimension
// (3: 2D, 4: 3D), misc flags (4: cube), array size and alpha mode.
DdsFields Extended(std::uint32_t dxgi, std::uint32_t dimension = 3, std::uint32_t misc = 0,
                   std::uint32_t arraySize = 1, std::uint32_t alphaMode = 0) {
    // The default pfFlags are kept, so the FourCC flag stays set and the extended header is read.
    // Width, height and the 8-byte payload stay sized for one 4 x 4 BC1 block.
    DdsFields s;
    s.fourCC = kDx10;
    s.extended = {dxgi, dimension, misc, arraySize, alphaMode};
    return s;
}

// Writes the four-byte magic and then the 124-byte header, so the payload starts at offset 128.
// When the five extended fields follow, it starts at 148 instead, and the tests expect pixels
// there.
Bytes MakeDds(const DdsFields& s) {
    ByteWriter w;
    // After the header size come flags, height, width, a zero pitch field, depth and the mip
    // count.
    w.Text("DDS ").U32(124).U32(s.headerFlags).U32(s.height).U32(s.width).U32(0).U32(s.depth).U32(s.mips);
    // 44 zero bytes fill the reserved words before the pixel-format block.
    w.Fill(44, 0);
    // The 32-byte pixel-format block: size, flags, FourCC and bit count, followed by four masks in
    // red, green, blue, alpha order.
    w.U32(s.pfSize).U32(s.pfFlags).U32(s.fourCC).U32(s.bitCount);
    for (std::uint32_t m : s.masks) w.U32(m);
    // The caps word, then caps2 (which CubeMaps uses for the cube and face bits), then 12 zero
    // bytes that end the header at 128.
    w.U32(0x1000).U32(s.caps2).Fill(12, 0);
    for (std::uint32_t f : s.extended) w.U32(f);
    // Payload bytes count up so each level's first byte is recognisable.
    for (std::size_t i = 0; i < s.payload; ++i) w.U8(static_cast<std::uint32_t>(i));
    return w.bytes;
}

// The expected geometry of one record and the byte offset of its pixels within the file.
struct Level {
    std::uint32_t width, height, depth, rowPitch, slicePitch, offset;
};

// The records along nextLevel from `face`, checked against `levels`.
void ExpectLevels(const qv::DecodedImage* face, const Bytes& file, D3DFORMAT format, const std::vector<Level>& levels) {
    std::size_t i = 0;
    // Walks nextLevel from the given face, with i counting records. Too many records are caught by
    // ASSERT_LT before levels is indexed, and too few by the count check after the loop.
    for (const qv::DecodedImage* r = face; r != nullptr; r = r->nextLevel, ++i) {
        // An ASSERT in this void helper only returns from the helper, and the calling test goes
        // on.
        ASSERT_LT(i, levels.size());
        SCOPED_TRACE(i);
        const Level& l = levels[i];
        EXPECT_EQ(r->format, format);
        EXPECT_EQ((std::array<std::uint32_t, 5>{r->width, r->height, r->depth, r->rowPitch, r->slicePitch}),
                  (std::array<std::uint32_t, 5>{l.width, l.height, l.depth, l.rowPitch, l.slicePitch}));
        // Each level must point straight into the file buffer at the listed offset, not into a
        // copy, which is why ownsPixels must be false.
        EXPECT_EQ(r->pixels, file.data() + l.offset);
        EXPECT_FALSE(r->ownsPixels);
    }
    EXPECT_EQ(i, levels.size());
}

TEST(DdsReader, NvcompressMipChains) {
    // 37 x 23 down to 1 x 1 in six levels; each level follows the last.
    const std::vector<Level> dxt1 = {{37, 23, 1, 80, 480, 128}, {18, 11, 1, 40, 120, 608}, {9, 5, 1, 24, 48, 728},
                                     {4, 2, 1, 8, 8, 776},      {2, 1, 1, 8, 8, 784},      {1, 1, 1, 8, 8, 792}};
    // DXT1 uses 8 bytes per 4 x 4 block. So 37 x 23 is 10 x 6 blocks: a row pitch of 80 and a
    // level of 480 at offset 128. The next level, 18 x 11, is 5 x 3 blocks (40 and 120) and starts
    // at 128 + 480 = 608.
    const Bytes file1 = ReadFixture("dds/dxt1_mips.dds");
    Result r = Decode(qv::ReadDdsImage, file1);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.image->resourceType, D3DRTYPE_TEXTURE);
    EXPECT_EQ(r.image->nextFace, nullptr);
    ExpectLevels(r.image.get(), file1, D3DFMT_DXT1, dxt1);

    const Bytes file5 = ReadFixture("dds/dxt5_mips.dds");
    r = Decode(qv::ReadDdsImage, file5);
    ASSERT_EQ(r.hr, S_OK);
    // DXT5 blocks are 16 bytes, which doubles every pitch: 160 and 960, with the second level at
    // 128 + 960 = 1088.
    ExpectLevels(r.image.get(), file5, D3DFMT_DXT5,
                 {{37, 23, 1, 160, 960, 128}, {18, 11, 1, 80, 240, 1088}, {9, 5, 1, 48, 96, 1328},
                  {4, 2, 1, 16, 16, 1424}, {2, 1, 1, 16, 16, 1440}, {1, 1, 1, 16, 16, 1456}});
}

// Every pixel must match the PNG as decoded by stb_image exactly, with no tolerance.
TEST(DdsReader, UncompressedFilesMatchTheSourcePicture) {
    const StbPicture source = StbDecode(ReadFixture("src/rgba.png"));
    const StbPicture sourceRgb = StbDecode(ReadFixture("src/rgb.png"));
    struct Case {
        const char* file;
        D3DFORMAT format;
        const StbPicture* source;
    } cases[] = {
        {"dds/argb32.dds", D3DFMT_A8R8G8B8, &source},  // nvcompress
        {"dds/im_rgb.dds", D3DFMT_R8G8B8, &sourceRgb},  // ImageMagick
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadFixture(c.file);
        Result r = Decode(qv::ReadDdsImage, file, false);  // pixels are set all the same
        ASSERT_EQ(r.hr, S_OK);
        ASSERT_EQ(r.image->format, c.format);
        ASSERT_EQ(r.image->width, 37u);
        ASSERT_EQ(r.image->height, 23u);
        // Uncompressed pixels are also taken in place, right after the 128-byte header.
        EXPECT_EQ(r.image->pixels, file.data() + 128);
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                // The source RGBA is row-major at 4 bytes a pixel, so pixel (x, y) starts at (y *
                // 37 + x) * 4.
                const std::uint8_t* want = &c.source->rgba[(static_cast<std::size_t>(y) * 37 + x) * 4];
                ASSERT_EQ(PixelRgba(*r.image, x, y), (Rgba{want[0], want[1], want[2], want[3]})) << x << "," << y;
            }
        }
    }
}

TEST(DdsReader, CubeMaps) {
    const Bytes file = ReadFixture("dds/cube_dxt1.dds");
    Result r = Decode(qv::ReadDdsImage, file);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.image->resourceType, D3DRTYPE_CUBETEXTURE);
    // Six faces of 32 x 32 down to 1 x 1: 6 levels, 696 bytes a face.
    std::uint32_t faces = 0;
    // Faces are chained by nextFace from the first record. Each 32 x 32 DXT1 face takes 512 + 128
    // + 32 + 8 + 8 + 8 = 696 bytes, so face n starts at 128 + n * 696.
    for (const qv::DecodedImage* face = r.image.get(); face != nullptr; face = face->nextFace, ++faces) {
        SCOPED_TRACE(faces);
        const std::uint32_t base = 128 + faces * 696;
        ExpectLevels(face, file, D3DFMT_DXT1,
                     {{32, 32, 1, 64, 512, base}, {16, 16, 1, 32, 128, base + 512}, {8, 8, 1, 16, 32, base + 640},
                      {4, 4, 1, 8, 8, base + 672}, {2, 2, 1, 8, 8, base + 680}, {1, 1, 1, 8, 8, base + 688}});
        // Only the first record of a face links to the next face, so every lower level must have
        // no face link.
        for (const qv::DecodedImage* level = face->nextLevel; level != nullptr; level = level->nextLevel)
            EXPECT_EQ(level->nextFace, nullptr);
    }
    EXPECT_EQ(faces, 6u);

    // Three levels of six faces made by hand: 18 records.
    DdsFields s;
    s.mips = 3;
    // 0xFE00 sets the cube-map bit along with all six face bits. The refused case below keeps the
    // cube bit but only two faces.
    s.caps2 = 0xFE00;
    // Levels below 4 x 4 still take one 8-byte block, so six faces of three levels need 6 * 3 * 8
    // bytes.
    s.payload = 6 * 3 * 8;
    r = Decode(qv::ReadDdsImage, MakeDds(s));
    ASSERT_EQ(r.hr, S_OK);
    int records = 0;
    // Counts every record across both chains: 6 faces times 3 levels gives 18.
    for (const qv::DecodedImage* face = r.image.get(); face != nullptr; face = face->nextFace)
        for (const qv::DecodedImage* level = face; level != nullptr; level = level->nextLevel) ++records;
    EXPECT_EQ(records, 18);

    // Only +X and -X: a partial cube map is refused.
    s.caps2 = 0x200 | 0x400 | 0x800;
    EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(s)).hr, E_FAIL);
}

TEST(DdsReader, LevelSizes) {
    // 256 x 256 DXT1 with 9 levels needs 128 + 43,704 bytes.
    DdsFields s;
    s.width = 256;
    s.height = 256;
    // For 256 x 256 DXT1 the levels take 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 43,704
    // bytes. The last three levels, at 4, 2 and 1 pixels wide, each still take one 8-byte block.
    s.mips = 9;
    s.payload = 43704;
    Result r = Decode(qv::ReadDdsImage, MakeDds(s));
    ASSERT_EQ(r.hr, S_OK);
    const qv::DecodedImage* last = r.image.get();
    int count = 1;
    for (; last->nextLevel != nullptr; last = last->nextLevel) ++count;
    EXPECT_EQ(count, 9);
    EXPECT_EQ((std::array<std::uint32_t, 4>{last->width, last->height, last->rowPitch, last->slicePitch}),
              (std::array<std::uint32_t, 4>{1, 1, 8, 8}));
    // One byte short inside the last 1 x 1 block, which shows that the size check covers every
    // level, not only the first.
    s.payload -= 1;
    EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(s)).hr, E_FAIL);

    // A 1 x 1 DXT5 level still takes a 16-byte block; more levels than the
    // size allows go on at 1 x 1 while the data lasts.
    DdsFields t;
    t.width = 1;
    t.height = 1;
    t.fourCC = MakeFourCC('D', 'X', 'T', '5');
    t.mips = 4;
    // Four 1 x 1 DXT5 levels of 16 bytes each fill exactly 64 bytes, at offsets 128, 144, 160 and
    // 176.
    t.payload = 64;
    const Bytes file = MakeDds(t);
    r = Decode(qv::ReadDdsImage, file);
    ASSERT_EQ(r.hr, S_OK);
    ExpectLevels(r.image.get(), file, D3DFMT_DXT5,
                 {{1, 1, 1, 16, 16, 128}, {1, 1, 1, 16, 16, 144}, {1, 1, 1, 16, 16, 160}, {1, 1, 1, 16, 16, 176}});

    // Level counts are limited to 64 a face: more is refused, however much
    // data follows, so a forged count cannot chain millions of records.
    t.fourCC = MakeFourCC('D', 'X', 'T', '1');
    t.mips = 64;
    // 64 levels of 4 x 4 DXT1 need 512 bytes. A payload of 65 * 8 leaves room for one more level,
    // so refusing 65 comes from the count limit, not from a short file.
    t.payload = 65 * 8;
    r = Decode(qv::ReadDdsImage, MakeDds(t));
    ASSERT_EQ(r.hr, S_OK);
    t.mips = 65;
    EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(t)).hr, E_FAIL);

    // A volume of 64 x 64 x 16 A8R8G8B8 with three levels.
    DdsFields v;
    v.width = 64;
    v.height = 64;
    v.depth = 16;
    v.headerFlags |= kDepthFlag;
    v.mips = 3;
    v.pfFlags = kAlphaPixelsFlag | kRgbFlag;
    v.fourCC = 0;
    v.bitCount = 32;
    v.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // Level 0 is 64 * 64 * 4 = 16384 bytes a slice over 16 slices. Level 1 is 4096 over 8, and
    // level 2 is 1024 over 4, because depth halves along with width and height.
    v.payload = 16384 * 16 + 4096 * 8 + 1024 * 4;
    const Bytes volume = MakeDds(v);
    r = Decode(qv::ReadDdsImage, volume);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.image->resourceType, D3DRTYPE_VOLUMETEXTURE);
    // Offsets: 128, then + 262144 for level 0's slices, then + 32768 for level 1's.
    ExpectLevels(r.image.get(), volume, D3DFMT_A8R8G8B8,
                 {{64, 64, 16, 256, 16384, 128}, {32, 32, 8, 128, 4096, 128 + 262144},
                  {16, 16, 4, 64, 1024, 128 + 262144 + 32768}});

    // DDSD_DEPTH with depth 1 still makes a volume; without the flag the
    // depth field is not read.
    v.depth = 1;
    v.mips = 1;
    r = Decode(qv::ReadDdsImage, MakeDds(v));
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.image->resourceType, D3DRTYPE_VOLUMETEXTURE);
    // Clearing the flag makes the reader ignore the depth of 16, so the record reports depth 1 and
    // is a plain texture.
    v.headerFlags &= ~kDepthFlag;
    v.depth = 16;
    r = Decode(qv::ReadDdsImage, MakeDds(v));
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.image->depth, 1u);
    EXPECT_EQ(r.image->resourceType, D3DRTYPE_TEXTURE);
}

TEST(DdsReader, PixelFormatMatching) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::uint32_t fourCC;
        std::uint32_t bitCount;
        std::array<std::uint32_t, 4> masks;
        D3DFORMAT format;  // D3DFMT_UNKNOWN: refused
    } cases[] = {
        {"R8G8B8", kRgbFlag, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, D3DFMT_R8G8B8},
        {"X8R8G8B8", kRgbFlag, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}, D3DFMT_X8R8G8B8},
        {"red 0x3FF00000 is A2B10G10R10", kRgbFlag | kAlphaPixelsFlag, 0, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, D3DFMT_A2B10G10R10},
        {"red 0x3FF is A2R10G10B10", kRgbFlag | kAlphaPixelsFlag, 0, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, D3DFMT_A2R10G10B10},
        {"alpha masks are compared with ALPHAPIXELS", kRgbFlag | kAlphaPixelsFlag, 0, 16, {0x7C00, 0x3E0, 0x1F, 0x4000}, D3DFMT_UNKNOWN},
        {"A8", 0x2, 0, 8, {0, 0, 0, 0xFF}, D3DFMT_A8},
        {"L8 ignores the green mask", 0x20000, 0, 8, {0xFF, 0x1234, 0, 0}, D3DFMT_L8},
        {"A4L4", 0x20000 | kAlphaPixelsFlag, 0, 8, {0xF, 0, 0, 0xF0}, D3DFMT_A4L4},
        {"8-bit luminance with its mask in the high byte is L8", 0x20000, 0, 8, {0xFF000000, 0, 0, 0}, D3DFMT_L8},
        {"16-bit luminance with an unknown mask", 0x20000, 0, 16, {0xFF000000, 0, 0, 0}, D3DFMT_UNKNOWN},
        {"8-bit luminance and alpha with an unknown mask", 0x20000 | kAlphaPixelsFlag, 0, 8, {0xFF000000, 0, 0, 0xF0}, D3DFMT_UNKNOWN},
        {"V8U8", 0x80000, 0, 16, {0xFF, 0xFF00, 0, 0}, D3DFMT_V8U8},
        {"L6V5U5", 0x40000, 0, 16, {0x1F, 0x3E0, 0xFC00, 0}, D3DFMT_L6V5U5},
        {"D16_LOCKABLE", 0x400, 0, 16, {0, 0xFFFF, 0, 0}, D3DFMT_D16_LOCKABLE},
        {"FourCC with other flags", kFourCCFlag | kRgbFlag | kAlphaPixelsFlag, MakeFourCC('D', 'X', 'T', '3'), 99, {1, 2, 3, 4}, D3DFMT_DXT3},
        {"YUY2", kFourCCFlag, MakeFourCC('Y', 'U', 'Y', '2'), 0, {}, D3DFMT_YUY2},
        {"numeric FourCC 113", kFourCCFlag, 113, 0, {}, D3DFMT_A16B16G16R16F},
        {"numeric FourCC 117", kFourCCFlag, 117, 0, {}, D3DFMT_CxV8U8},
        {"unknown FourCC", kFourCCFlag, MakeFourCC('D', 'X', 'T', '6'), 0, {}, D3DFMT_UNKNOWN},
        {"ATI1", kFourCCFlag, MakeFourCC('A', 'T', 'I', '1'), 0, {}, D3DFMT_ATI1},
        {"BC4U", kFourCCFlag, MakeFourCC('B', 'C', '4', 'U'), 0, {}, D3DFMT_ATI1},
        {"BC4S", kFourCCFlag, MakeFourCC('B', 'C', '4', 'S'), 0, {}, QVFMT_BC4S},
        {"ATI2", kFourCCFlag, MakeFourCC('A', 'T', 'I', '2'), 0, {}, D3DFMT_ATI2},
        {"BC5U", kFourCCFlag, MakeFourCC('B', 'C', '5', 'U'), 0, {}, D3DFMT_ATI2},
        {"BC5S", kFourCCFlag, MakeFourCC('B', 'C', '5', 'S'), 0, {}, QVFMT_BC5S},
        {"DX10 in the FourCC field without the FourCC flag", kRgbFlag, kDx10, 32, {0xFF0000, 0xFF00, 0xFF, 0}, D3DFMT_X8R8G8B8},
        {"lower-case FourCC", kFourCCFlag, MakeFourCC('d', 'x', 't', '1'), 0, {}, D3DFMT_UNKNOWN},
        {"unknown masks", kRgbFlag, 0, 32, {0xFF, 0xFF, 0xFF, 0}, D3DFMT_UNKNOWN},
    };
    // Each case changes only the pixel-format block of the default 4 x 4 file. The 4 * 4 * 16-byte
    // payload fits the largest pixel size, so a refusal comes from the format, not from the data
    // length.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsFields s;
        s.pfFlags = c.flags;
        s.fourCC = c.fourCC;
        s.bitCount = c.bitCount;
        s.masks = c.masks;
        s.payload = 4 * 4 * 16;
        Result r = Decode(qv::ReadDdsImage, MakeDds(s));
        // D3DFMT_UNKNOWN in the table marks a format the reader must refuse with E_FAIL.
        if (c.format == D3DFMT_UNKNOWN) {
            EXPECT_EQ(r.hr, E_FAIL);
        } else {
            ASSERT_EQ(r.hr, S_OK);
            EXPECT_EQ(r.image->format, c.format);
        }
    }
    DdsFields s;
    // A pixel-format block size of 24 is refused even though the rest of the default format is
    // valid.
    s.pfSize = 24;
    EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(s)).hr, E_FAIL);

    // YUY2 rows are 4 bytes per pair of pixels; 16-bit formats take the
    // table's bits per pixel.
    s = DdsFields{};
    s.width = 5;
    s.fourCC = MakeFourCC('U', 'Y', 'V', 'Y');
    // UYVY packs two pixels into 4 bytes. Width 5 rounds up to 3 pairs, giving a 12-byte row, and
    // 4 rows make 48 bytes.
    s.payload = 12 * 4;
    Result r = Decode(qv::ReadDdsImage, MakeDds(s));
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.image->rowPitch, 12u);
    EXPECT_EQ(r.image->slicePitch, 48u);
}

TEST(DdsReader, PalettesFollowTheHeader) {
    DdsFields s;
    s.width = 2;
    s.height = 2;
    s.pfFlags = kPaletteFlag;
    s.fourCC = 0;
    s.bitCount = 8;
    // An 8-bit palette of 256 four-byte entries (1024 bytes) comes first, then 4 bytes of 2 x 2
    // indices.
    s.payload = 1024 + 4;
    const Bytes file = MakeDds(s);
    Result r = Decode(qv::ReadDdsImage, file);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.image->format, D3DFMT_P8);
    // The palette is used in place at offset 128, so the record does not own it, and the indices
    // start after it at 128 + 1024 = 1152.
    EXPECT_EQ(static_cast<const void*>(r.image->palette), file.data() + 128);
    EXPECT_FALSE(r.image->ownsPalette);
    EXPECT_EQ(r.image->pixels, file.data() + 1152);
    // 1023 bytes cannot hold the whole palette, so the file is refused.
    s.payload = 1023;
    EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(s)).hr, E_FAIL);
}

TEST(DdsReader, RefusedFiles) {
    DdsFields s;
    Bytes file = MakeDds(s);
    ASSERT_EQ(Decode(qv::ReadDdsImage, file).hr, S_OK);
    // 127 bytes is one short of the magic plus the header.
    EXPECT_EQ(Decode(qv::ReadDdsImage, Bytes(file.begin(), file.begin() + 127)).hr, E_FAIL);
    // Changing the last magic byte makes "DDS " no longer match.
    file[3] = 'X';
    EXPECT_EQ(Decode(qv::ReadDdsImage, file).hr, E_FAIL);
    EXPECT_EQ(Decode(qv::ReadDdsImage, Bytes{'D', 'D', 'S'}).hr, E_FAIL);
    // An empty top level, and level sizes beyond 32 bits.
    s.width = 0;
    EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(s)).hr, E_FAIL);
    s.width = 0xFFFFFFF0;
    s.height = 0xFFFFFFF0;
    // A huge width and height with every level asked for: the summed level sizes pass 32 bits and
    // must be refused rather than wrap.
    s.mips = 0xFFFFFFFF;
    EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(s)).hr, E_FAIL);
    s.fourCC = 116;  // A32B32G32R32F: 16 bytes a pixel
    s.width = 0x10000000;
    s.height = 1;
    // One row of 0x10000000 pixels at 16 bytes each is 2^32 bytes, which does not fit in 32 bits.
    EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(s)).hr, E_FAIL);
}

TEST(DdsReader, BlockFilesOfOtherTools) {
    // bc7enc writes the extended header (with -f also for BC1, BC4 and BC5);
    // nvcompress writes BC4 and BC5 as ATI1 and ATI2. All from the 37 x 23
    // source: 10 x 6 blocks.
    struct Case {
        const char* file;
        D3DFORMAT format;
        std::uint32_t levels;
        std::uint32_t dataOffset;  // 148 after the extended header
        std::uint32_t blockBytes;
    } cases[] = {
        {"dds/bc7_dx10.dds", QVFMT_BC7, 1, 148, 16},   {"dds/bc1_dx10.dds", D3DFMT_DXT1, 1, 148, 8},
        {"dds/bc4_dx10.dds", D3DFMT_ATI1, 1, 148, 8},  {"dds/bc5_dx10.dds", D3DFMT_ATI2, 1, 148, 16},
        {"dds/ati1_mips.dds", D3DFMT_ATI1, 6, 128, 8}, {"dds/ati2.dds", D3DFMT_ATI2, 1, 128, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadFixture(c.file);
        qv::DecodedImage image;
        qv::ImageInfo info{};
        // Decoded through DecodeImageFile, which is given only the bytes and no reader. It also
        // fills ImageInfo, which these checks read.
        ASSERT_EQ(qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), &info, false), S_OK);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ((std::array<std::uint32_t, 5>{info.width, info.height, info.depth, info.mipLevels, info.arraySize}),
                  (std::array<std::uint32_t, 5>{37, 23, 1, c.levels, 1}));
        EXPECT_FALSE(info.srgb);
        EXPECT_EQ(info.resourceType, D3DRTYPE_TEXTURE);
        EXPECT_EQ(image.pixels, file.data() + c.dataOffset);
        // 37 x 23 is 10 x 6 blocks, so a row holds 10 blocks and the level holds 60.
        EXPECT_EQ(image.rowPitch, 10 * c.blockBytes);
        EXPECT_EQ(image.slicePitch, 60 * c.blockBytes);
        // A file with one element gets no element chain.
        EXPECT_EQ(image.nextElement, nullptr);
    }
}

TEST(DdsReader, DxgiFormats) {
    // Typed from the DXGI format list: number, alpha mode, the format of
    // the same bytes and whether it is sRGB.
    struct Case {
        std::uint32_t dxgi;
        std::uint32_t alphaMode;
        D3DFORMAT format;  // D3DFMT_UNKNOWN: refused
        bool srgb;
    } cases[] = {
        {2, 0, D3DFMT_A32B32G32R32F, false},  {10, 0, D3DFMT_A16B16G16R16F, false},
        {11, 0, D3DFMT_A16B16G16R16, false},  {13, 0, D3DFMT_Q16W16V16U16, false},
        {16, 0, D3DFMT_G32R32F, false},       {24, 0, D3DFMT_A2B10G10R10, false},
        {27, 0, D3DFMT_A8B8G8R8, false},      {28, 0, D3DFMT_A8B8G8R8, false},
        {29, 0, D3DFMT_A8B8G8R8, true},       {31, 0, D3DFMT_Q8W8V8U8, false},
        {34, 0, D3DFMT_G16R16F, false},       {35, 0, D3DFMT_G16R16, false},
        {37, 0, D3DFMT_V16U16, false},        {41, 0, D3DFMT_R32F, false},
        {49, 0, D3DFMT_A8L8, false},          {51, 0, D3DFMT_V8U8, false},
        {54, 0, D3DFMT_R16F, false},          {56, 0, D3DFMT_L16, false},
        {61, 0, D3DFMT_L8, false},            {65, 0, D3DFMT_A8, false},
        {71, 0, D3DFMT_DXT1, false},          {72, 0, D3DFMT_DXT1, true},
        {74, 0, D3DFMT_DXT3, false},          {74, 2, D3DFMT_DXT2, false},
        {75, 2, D3DFMT_DXT2, true},           {77, 1, D3DFMT_DXT5, false},
        {77, 2, D3DFMT_DXT4, false},          {78, 0, D3DFMT_DXT5, true},
        {80, 0, D3DFMT_ATI1, false},          {81, 0, QVFMT_BC4S, false},
        {83, 0, D3DFMT_ATI2, false},          {84, 0, QVFMT_BC5S, false},
        {85, 0, D3DFMT_R5G6B5, false},        {86, 0, D3DFMT_A1R5G5B5, false},
        {87, 0, D3DFMT_A8R8G8B8, false},      {88, 0, D3DFMT_X8R8G8B8, false},
        {91, 0, D3DFMT_A8R8G8B8, true},       {93, 0, D3DFMT_X8R8G8B8, true},
        {95, 0, QVFMT_BC6H, false},           {96, 0, QVFMT_BC6S, false},
        {97, 0, QVFMT_BC7, false},            {98, 0, QVFMT_BC7, false},
        {99, 0, QVFMT_BC7, true},             {107, 0, D3DFMT_YUY2, false},
        {115, 0, D3DFMT_A4R4G4B4, false},     {98, 2, QVFMT_BC7, false},  // premultiplied: no other row
        {0, 0, D3DFMT_UNKNOWN, false},        {3, 0, D3DFMT_UNKNOWN, false},  // R32G32B32A32_UINT
        {26, 0, D3DFMT_UNKNOWN, false},       {100, 0, D3DFMT_UNKNOWN, false},  // R11G11B10_FLOAT, AYUV
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "DXGI " << c.dxgi << " alpha mode " << c.alphaMode);
        // Every case is 2D with array size 1, so only the DXGI number and the alpha mode vary. The
        // 256-byte payload fits the largest format at 4 x 4.
        DdsFields s = Extended(c.dxgi, 3, 0, 1, c.alphaMode);
        s.payload = 4 * 4 * 16;
        const Bytes file = MakeDds(s);
        Result r = Decode(qv::ReadDdsImage, file);
        if (c.format == D3DFMT_UNKNOWN) {
            EXPECT_EQ(r.hr, E_FAIL);
            continue;
        }
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.image->format, c.format);
        EXPECT_EQ(r.image->srgb, c.srgb);
        // The pixels follow the 20-byte extended header, at 148.
        EXPECT_EQ(r.image->pixels, file.data() + 148);
    }
}

// Records of an array, element by element, face by face, level by level,
// with the offset of each in the file.
std::vector<std::array<std::uint32_t, 4>> Records(const qv::DecodedImage& image, const Bytes& file) {
    std::vector<std::array<std::uint32_t, 4>> out;  // element, face, width, offset
    std::uint32_t e = 0;
    // Walks nextElement, then nextFace, then nextLevel, so rows come out element by element, then
    // face by face, then level by level.
    for (const qv::DecodedImage* element = &image; element != nullptr; element = element->nextElement, ++e) {
        std::uint32_t f = 0;
        for (const qv::DecodedImage* face = element; face != nullptr; face = face->nextFace, ++f)
            for (const qv::DecodedImage* level = face; level != nullptr; level = level->nextLevel) {
                // Only the head record of an element may link to the next element. Any face or
                // level under it must have no element link.
                EXPECT_TRUE(level == element || level->nextElement == nullptr);
                // The offset is the pixel pointer's distance from the first byte of the file, so
                // it also shows that every record points into the file.
                out.push_back({e, f, level->width,
                               static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(level->pixels) - file.data())});
            }
    }
    return out;
}

TEST(DdsReader, ArraysOfTexturesAndCubeMaps) {
    // Three elements of an 8 x 8 BC1 texture with two levels (32 + 8 bytes).
    DdsFields s = Extended(71, 3, 0, 3);
    s.width = 8;
    s.height = 8;
    s.mips = 2;
    // 8 x 8 BC1 is 2 x 2 blocks (32 bytes), and its 4 x 4 level is one 8-byte block, so an element
    // takes 40 bytes and the elements start at 148, 188 and 228.
    s.payload = 3 * 40;
    Bytes file = MakeDds(s);
    qv::DecodedImage image;
    qv::ImageInfo info{};
    ASSERT_EQ(qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), &info, true), S_OK);
    // The info describes the whole file: three elements, each with two levels.
    EXPECT_EQ(info.arraySize, 3u);
    EXPECT_EQ(info.mipLevels, 2u);
    EXPECT_EQ(info.resourceType, D3DRTYPE_TEXTURE);
    using Row = std::array<std::uint32_t, 4>;
    EXPECT_EQ(Records(image, file), (std::vector<Row>{{0, 0, 8, 148}, {0, 0, 4, 180}, {1, 0, 8, 188},
                                                      {1, 0, 4, 220}, {2, 0, 8, 228}, {2, 0, 4, 260}}));
    // Every record gets its source box.
    EXPECT_EQ(image.nextElement->nextElement->nextLevel->sourceBox.right, 4u);
    // One byte short inside the last level of the last element.
    s.payload -= 1;
    EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(s)).hr, E_FAIL);

    // Two cube maps of 4 x 4 A8R8G8B8, sRGB: 2 x 6 records of 64 bytes.
    s = Extended(91, 3, 4, 2);
    // Misc flag 4 makes each element a cube map. A 4 x 4 face at 4 bytes a pixel is 64 bytes, so
    // record i is element i / 6, face i % 6, at 148 + 64 * i.
    s.payload = 12 * 64;
    file = MakeDds(s);
    qv::DecodedImage cubes;
    ASSERT_EQ(qv::DecodeImageFile(&cubes, file.data(), static_cast<std::uint32_t>(file.size()), &info, true), S_OK);
    EXPECT_EQ(info.resourceType, D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(info.arraySize, 2u);
    EXPECT_TRUE(info.srgb);
    const auto records = Records(cubes, file);
    ASSERT_EQ(records.size(), 12u);
    for (std::uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(records[i], (Row{i / 6, i % 6, 4, 148 + 64 * i}));
    // The sRGB flag also reaches records away from the head, here the second element's second
    // face.
    EXPECT_TRUE(cubes.nextElement->nextFace->srgb);

    // A volume: 4 x 4 x 3 A8 (16 bytes a slice), the depth field read without
    // DDSD_DEPTH, as the dimension says.
    s = Extended(65, 4);
    s.depth = 3;
    // Dimension 4 with a depth of 3: 4 x 4 A8 is 16 bytes a slice, 48 in all.
    s.payload = 48;
    Result r = Decode(qv::ReadDdsImage, MakeDds(s));
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.image->resourceType, D3DRTYPE_VOLUMETEXTURE);
    EXPECT_EQ(r.image->depth, 3u);
    EXPECT_EQ(r.image->slicePitch, 16u);

    // An array size of 0 counts as 1.
    s = Extended(71, 3, 0, 0);
    r = Decode(qv::ReadDdsImage, MakeDds(s));
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.image->nextElement, nullptr);
}

// Files some writers make: an extended header whose resource dimension and
// array size are 0, and an 8-bit luminance file whose mask is 0xFF000000.
// Both load whole, with their bytes as the pixels.
TEST(DdsReader, LooseHeadersOfOtherWritersLoad) {
    // Dimension 0 with array size 0 is taken as a plain 2D texture of one element.
    DdsFields rgba = Extended(28, 0, 0, 0);  // R8G8B8A8_UNORM
    rgba.payload = 4 * 4 * 4;
    DdsFields luminance;
    luminance.pfFlags = 0x20000;
    luminance.fourCC = 0;
    luminance.bitCount = 8;
    // A luminance mask in the high byte is still matched as L8, as in PixelFormatMatching.
    luminance.masks = {0xFF000000, 0, 0, 0};
    luminance.payload = 4 * 4;
    const struct {
        const char* name;
        Bytes file;
        D3DFORMAT format;
        std::uint32_t pixelBytes;
    } cases[] = {{"dimension 0, array size 0", MakeDds(rgba), D3DFMT_A8B8G8R8, 4},
                 {"L8, mask 0xFF000000", MakeDds(luminance), D3DFMT_L8, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::DecodedImage image;
        qv::ImageInfo info{};
        ASSERT_EQ(qv::DecodeImageFile(&image, c.file.data(), static_cast<std::uint32_t>(c.file.size()), &info, true),
                  S_OK);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.resourceType, D3DRTYPE_TEXTURE);
        EXPECT_EQ(info.arraySize, 1u);
        EXPECT_EQ(info.width, 4u);
        EXPECT_EQ(image.rowPitch, 4 * c.pixelBytes);
        const auto* pixels = static_cast<const std::uint8_t*>(image.pixels);
        // Payload bytes count up from 0, so byte i equal to i shows that the pixels are the file's
        // own bytes from the data offset on, unconverted.
        for (std::uint32_t i = 0; i < 16 * c.pixelBytes; ++i) ASSERT_EQ(pixels[i], i) << "byte " << i;
    }
    // The dimension is only guessed when the array size is 0 too.
    DdsFields array = Extended(28, 0, 0, 2);
    array.payload = 2 * 4 * 4 * 4;
    EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(array)).hr, E_FAIL);
}

TEST(DdsReader, RefusedExtendedHeaders) {
    struct Case {
        const char* name;
        DdsFields fields;
    } cases[] = {
        {"1D, 2D and 3D only", Extended(71, 5)},
        {"a cube volume", Extended(71, 4, 4)},
        {"an array of volumes", Extended(71, 4, 0, 2)},
        {"more than 2048 elements", Extended(71, 3, 0, 2049)},
        {"a cube map that is not 2D", Extended(71, 2, 4)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Enough payload for 2049 single-block BC1 elements, so each refusal comes from the header
        // fields and not from a short file.
        c.fields.payload = 2049 * 8;
        EXPECT_EQ(Decode(qv::ReadDdsImage, MakeDds(c.fields)).hr, E_FAIL);
    }
    // 2048 elements are read; their size times the faces overflows 32 bits
    // for a large enough picture, and is refused before any record is made.
    DdsFields s = Extended(71, 3, 0, 2048);
    // 2048 elements of one 8-byte block each load, and that is the largest count accepted.
    s.payload = 2048 * 8;
    Result r = Decode(qv::ReadDdsImage, MakeDds(s));
    ASSERT_EQ(r.hr, S_OK);
    s = Extended(2, 3, 4, 2048);
    // DXGI 2 has 16-byte pixels: 512 * 512 * 16 is 4 MiB a face, 24 MiB for six faces, and 48 GiB
    // for 2048 elements, well past 32 bits.
    s.width = s.height = 512;  // 4 MiB a face, 24 MiB an element
    r = Decode(qv::ReadDdsImage, MakeDds(s));
    EXPECT_EQ(r.hr, E_FAIL);
    // After the refusal, the top record has no element or face links, so no partial chain is left
    // behind.
    EXPECT_EQ(r.image->nextElement, nullptr);
    EXPECT_EQ(r.image->nextFace, nullptr);
    const Bytes huge = MakeDds(s);
    qv::DecodedImage image;
    // Through DecodeImageFile the failure comes back as QVERR_INVALIDDATA, and its cause is kept
    // for GetLastLoadError. The payload here is only the default 8 bytes, yet the cause is
    // TooLarge, so the size overflow is found before any length shortfall.
    EXPECT_EQ(qv::DecodeImageFile(&image, huge.data(), static_cast<std::uint32_t>(huge.size()), nullptr, true),
              qv::QVERR_INVALIDDATA);
    EXPECT_EQ(qv::GetLastLoadError().cause, qv::LoadErrorCause::TooLarge);
    // The extended header itself cut short.
    Bytes file = MakeDds(Extended(71));
    // 140 bytes ends inside the 20 extended bytes, which run from 128 to 148.
    file.resize(140);
    EXPECT_EQ(Decode(qv::ReadDdsImage, file).hr, E_FAIL);
}

}  // namespace
}  // namespace qv

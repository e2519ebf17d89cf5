// quorvane-convert's texture options, run as a user runs them and checked on
// the decoded output: normal maps renormalised at every level and laid out
// for BC5 or DXT5, premultiplied alpha, alpha coverage kept across levels,
// DXT1's alpha threshold, cube maps, volumes and arrays assembled from
// separate pictures, and the block quality levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/image/decoded_image.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/surface/surface_loading.h"
#include "surface/surface_test_util.h"
#include "tools/tool_runner.h"

namespace qv::tools {
namespace {

using test::Bytes;
using test::Fixture;
using test::LoadFile;
using test::Ref;
using test::RunResult;
using test::RunTool;
using test::ScratchFolder;

// These are the two executables under test; the info tool prints one line per file, and those
// lines are compared verbatim below.
const std::string kConvert = QV_CONVERT_TOOL;
const std::string kInfo = QV_INFO_TOOL;

// One decoded level read back as A8R8G8B8 words in row order, width * height of them.
struct Level {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> words;  // A8R8G8B8
};

// For example, Channel(0x80C86432, kRed) gives 0xC8, which is 200.
int Channel(std::uint32_t word, int shift) { return static_cast<int>((word >> shift) & 0xFF); }
// These are the bit offsets of each byte in an A8R8G8B8 word.
constexpr int kAlpha = 24, kRed = 16, kGreen = 8, kBlue = 0;

// A picture of A8R8G8B8 words written as a PNG file.
void WritePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint32_t>& words) {
    ASSERT_EQ(test::WriteArgbPng(path, width, height, words), S_OK) << path;
}

// A unit vector as the bytes of a normal map (v * 0.5 + 0.5).
std::uint32_t NormalWord(double x, double y, double z, std::uint32_t alpha = 255) {
    // For example, 0.6 gives lround(204.0) = 204, 0.0 gives lround(127.5) = 128, and 0.8 gives
    // lround(229.5) = 230.
    const auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround((v * 0.5 + 0.5) * 255.0)); };
    // X goes in red, Y in green and Z in blue, with alpha in the top byte.
    return alpha << 24 | byte(x) << 16 | byte(y) << 8 | byte(z);
}

// This undoes NormalWord's mapping: 204 gives 0.6, while 128 gives about 0.004 rather than exactly
// 0.
double Signed(int byte) { return byte / 255.0 * 2.0 - 1.0; }

// Each test reads the tool's output through a device supplied by DeviceTest.
class TextureOptions : public test::DeviceTest {
protected:
    // One record (a level of a face or element, one slice) as A8R8G8B8.
    Level Read(const qv::DecodedImage& record, std::uint32_t slice = 0) {
        Level level;
        level.width = record.width;
        level.height = record.height;
        Ref<IDirect3DSurface9> surface;
        EXPECT_EQ(device_->CreateOffscreenPlainSurface(record.width, record.height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                       &surface, nullptr),
                  S_OK);
        const RECT rect = {0, 0, static_cast<LONG>(record.width), static_cast<LONG>(record.height)};
        // A volume's slices lie slicePitch bytes apart; every other record is read at slice 0.
        const auto* pixels = static_cast<const std::uint8_t*>(record.pixels) + std::size_t{slice} * record.slicePitch;
        // The record's own format (A8R8G8B8, DXT, ATI2 or any other) is converted into the
        // A8R8G8B8 surface without filtering, so the test sees the decoded texels.
        EXPECT_EQ(qv::LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, pixels, record.format, record.rowPitch,
                                            record.palette, &rect, qv::FilterNone, 0),
                  S_OK);
        level.words = Words(surface.get());
        return level;
    }

    // Every level of the file's first face as A8R8G8B8.
    std::vector<Level> Chain(const std::string& path) {
        const Bytes bytes = LoadFile(path);
        qv::DecodedImage image;
        if (bytes.empty() ||
            FAILED(qv::DecodeImageFile(&image, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, true))) {
            // The failure is non-fatal; the empty chain that is returned makes the caller's size
            // check stop the test.
            ADD_FAILURE() << path << " cannot be read";
            return {};
        }
        std::vector<Level> levels;
        for (const qv::DecodedImage* level = &image; level != nullptr; level = level->nextLevel)
            levels.push_back(Read(*level));
        return levels;
    }

    RunResult Convert(const std::vector<std::string>& args, const ScratchFolder& folder) {
        // Every run gets -q and --force ahead of the test's own arguments, and relative names
        // refer to files written into the folder.
        std::vector<std::string> all = {"-q", "--force"};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool(kConvert, all, folder.path());
    }
};

// A checkerboard of two unit normals, 45 degrees apart: their average is
// 0.906 long, so a level filtered without renormalising is far off.
std::vector<std::uint32_t> NormalChecker(std::uint32_t side) {
    std::vector<std::uint32_t> words(std::size_t{side} * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            words[std::size_t{y} * side + x] = (x + y) % 2 == 0 ? NormalWord(0.6, 0.0, 0.8) : NormalWord(0.0, 0.6, 0.8);
    return words;
}

TEST_F(TextureOptions, NormalMapLevelsAreUnitVectors) {
    ScratchFolder folder;
    WritePng(folder / "normals.png", 32, 32, NormalChecker(32));
    const auto shortest = [](const Level& level) {
        // The starting value of 2.0 exceeds any length the bytes can give (at most about 1.73), so
        // the first texel always replaces it.
        double least = 2.0;
        for (std::uint32_t word : level.words) {
            const double x = Signed(Channel(word, kRed)), y = Signed(Channel(word, kGreen)),
                         z = Signed(Channel(word, kBlue));
            least = std::min(least, std::sqrt(x * x + y * y + z * z));
        }
        return least;
    };
    // Uncompressed, so that only the 8-bit steps stand between the vectors
    // and unit length.
    RunResult run = Convert({"--normal-map", "-f", "A8R8G8B8", "-o", "unit.dds", "normals.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Level> levels = Chain(folder / "unit.dds");
    // A 32 x 32 picture has six levels: 32, 16, 8, 4, 2 and 1.
    ASSERT_EQ(levels.size(), 6u);
    for (std::size_t n = 0; n < levels.size(); ++n) EXPECT_GE(shortest(levels[n]), 0.99) << "level " << n;
    // The same without --normal-map: the fixture shows the fault.
    run = Convert({"-f", "A8R8G8B8", "-o", "plain.dds", "normals.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    levels = Chain(folder / "plain.dds");
    ASSERT_EQ(levels.size(), 6u);
    // Each 2 x 2 block at level 1 holds two of each normal, so plain averaging gives lengths near
    // 0.906.
    EXPECT_LT(shortest(levels[1]), 0.95);

    // BC5 (ATI2, the default) keeps X and Y: below level 0 every texel is
    // the renormalised average (0.331, 0.331), not the shortened (0.3, 0.3).
    run = Convert({"--normal-map", "-o", "bc5.dds", "normals.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(kInfo, {"bc5.dds"}, folder.path());
    EXPECT_EQ(run.out, "bc5.dds: DDS, ATI2, 32 x 32, 6 mip levels, texture, FourCC ATI2\n");
    levels = Chain(folder / "bc5.dds");
    ASSERT_EQ(levels.size(), 6u);
    // The expected value is 0.3 / 0.906, about 0.331, and it applies to both X and Y.
    const double expected = 0.3 / std::sqrt(0.3 * 0.3 + 0.3 * 0.3 + 0.8 * 0.8);
    for (std::size_t n = 1; n < levels.size(); ++n)
        for (std::uint32_t word : levels[n].words) {
            // A tolerance of 0.015 is about two 8-bit steps, since each step is 2/255, about
            // 0.0078.
            ASSERT_NEAR(Signed(Channel(word, kRed)), expected, 0.015) << "X at level " << n;
            ASSERT_NEAR(Signed(Channel(word, kGreen)), expected, 0.015) << "Y at level " << n;
        }

    // DXT5: X in alpha, Y in green, red and blue empty.
    run = Convert({"--normal-map=dxt5", "-o", "dxt5.dds", "normals.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    levels = Chain(folder / "dxt5.dds");
    ASSERT_EQ(levels.size(), 6u);
    for (std::size_t i = 0; i < levels[0].words.size(); ++i) {
        const std::uint32_t word = levels[0].words[i];
        // i % 32 is x and i / 32 is y, so this picks out the same texels that NormalChecker gave
        // (0.6, 0, 0.8).
        const bool first = (i % 32 + i / 32) % 2 == 0;
        EXPECT_NEAR(Signed(Channel(word, kAlpha)), first ? 0.6 : 0.0, 0.02) << "X of texel " << i;
        // Green gets the wider tolerance because DXT5 stores colour endpoints as 5:6:5, while
        // alpha has its own 8-bit endpoints.
        EXPECT_NEAR(Signed(Channel(word, kGreen)), first ? 0.0 : 0.6, 0.04) << "Y of texel " << i;
        EXPECT_LE(Channel(word, kRed), 4);
        EXPECT_LE(Channel(word, kBlue), 4);
    }
    // Level 2 is already uniform, so every texel's X must be the renormalised average.
    for (std::uint32_t word : levels[2].words) EXPECT_NEAR(Signed(Channel(word, kAlpha)), expected, 0.02);
}

TEST_F(TextureOptions, PremultipliedBeforeTheLevelsAreFiltered) {
    ScratchFolder folder;
    // Half-transparent orange, transparent red (whose colour must not show
    // in the smaller level), opaque white, transparent red.
    WritePng(folder / "leaf.png", 2, 2, {0x80C86432u, 0x00FF0000u, 0xFFFFFFFFu, 0x00FF0000u});
    const RunResult run = Convert({"--premultiply", "-f", "A8R8G8B8", "-o", "pre.dds", "leaf.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Level> levels = Chain(folder / "pre.dds");
    // A 2 x 2 picture gives two levels.
    ASSERT_EQ(levels.size(), 2u);
    struct Expected { int a, r, g, b; };
    const Expected level0[] = {{128, 100, 50, 25}, {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t word = levels[0].words[i];
        EXPECT_NEAR(Channel(word, kAlpha), level0[i].a, 1) << i;
        EXPECT_NEAR(Channel(word, kRed), level0[i].r, 1) << i;
        EXPECT_NEAR(Channel(word, kGreen), level0[i].g, 1) << i;
        EXPECT_NEAR(Channel(word, kBlue), level0[i].b, 1) << i;
    }
    // The average of the premultiplied texels: (100 + 255) / 4 red, ...
    const std::uint32_t one = levels[1].words.at(0);
    EXPECT_NEAR(Channel(one, kAlpha), 96, 2);
    EXPECT_NEAR(Channel(one, kRed), 89, 2);
    EXPECT_NEAR(Channel(one, kGreen), 76, 2);
    EXPECT_NEAR(Channel(one, kBlue), 70, 2);
}

TEST_F(TextureOptions, AlphaCoverageIsKeptAtEveryLevel) {
    ScratchFolder folder;
    // White with alpha noise: a quarter of the texels reach 192. Filtering
    // pulls alpha towards the mean, so smaller levels lose them.
    constexpr std::uint32_t kSide = 64;
    std::vector<std::uint32_t> words(kSide * kSide);
    std::uint32_t state = 12345;
    for (std::uint32_t& word : words) {
        // This is a linear congruential step with a fixed seed; its top byte is the alpha, so a
        // quarter of the values (192 to 255) are covered.
        state = state * 1664525u + 1013904223u;
        word = (state >> 24) << 24 | 0x00FFFFFFu;
    }
    WritePng(folder / "fence.png", kSide, kSide, words);
    const auto coverage = [](const Level& level) {
        std::size_t covered = 0;
        for (std::uint32_t word : level.words) covered += Channel(word, kAlpha) >= 192 ? 1 : 0;
        return static_cast<double>(covered) / static_cast<double>(level.words.size());
    };
    RunResult run = Convert({"--alpha-coverage", "192", "-f", "A8R8G8B8", "-o", "kept.dds", "fence.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Level> kept = Chain(folder / "kept.dds");
    // A 64 x 64 picture has seven levels, from 64 down to 1.
    ASSERT_EQ(kept.size(), 7u);
    const double reference = coverage(kept[0]);
    EXPECT_NEAR(reference, 0.25, 0.03);
    for (std::size_t n = 1; n < kept.size(); ++n) {
        const double texels = static_cast<double>(kept[n].words.size());
        // Levels of 4096, 1024, 256, 64 and 16 texels are checked, and the 2 x 2 level stops the
        // loop; at 16 texels the tolerance grows to one texel, 1/16.
        if (texels < 16) break;  // too few texels to hold a fraction
        EXPECT_NEAR(coverage(kept[n]), reference, std::max(0.02, 1.0 / texels)) << "level " << n;
    }
    run = Convert({"-f", "A8R8G8B8", "-o", "thinned.dds", "fence.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Level> thinned = Chain(folder / "thinned.dds");
    ASSERT_EQ(thinned.size(), 7u);
    // An 8 x 8 level averages blocks of 64 noise texels, so almost no alpha stays near 192.
    EXPECT_LT(coverage(thinned[3]), 0.1) << "without the option the fence thins out";
}

TEST_F(TextureOptions, AlphaThresholdForDxt1) {
    ScratchFolder folder;
    // Eight 4 x 4 blocks of grey, each with one alpha.
    const int alphas[] = {0, 40, 63, 64, 100, 127, 128, 255};
    std::vector<std::uint32_t> words(32 * 4);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            words[y * 32 + x] = static_cast<std::uint32_t>(alphas[x / 4]) << 24 | 0x808080u;
    WritePng(folder / "cutout.png", 32, 4, words);
    struct Case {
        std::vector<std::string> options;
        int threshold;  // alpha below it reads back 0, the rest 255
    } cases[] = {
        {{}, 128},  // the encoder's own cut
        {{"--alpha-threshold", "64"}, 64},
        {{"--alpha-threshold", "101"}, 101},
        {{"--alpha-threshold", "0"}, 0},
        {{"--opaque"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-f", "DXT1", "-o", "cut.dds", "cutout.png"});
        const RunResult run = Convert(args, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<Level> levels = Chain(folder / "cut.dds");
        // A 32 x 4 picture gives six levels: 32x4, 16x2, 8x1, 4x1, 2x1 and 1x1.
        ASSERT_EQ(levels.size(), 6u);
        for (std::size_t i = 0; i < levels[0].words.size(); ++i) {
            const int alpha = alphas[(i % 32) / 4];
            EXPECT_EQ(Channel(levels[0].words[i], kAlpha), alpha < c.threshold ? 0 : 255)
                << "threshold " << c.threshold << ", alpha " << alpha;
        }
        // DXT1 holds only one bit of alpha, so every smaller level must also read back 0 or 255.
        for (std::size_t n = 1; n < levels.size(); ++n)
            for (std::uint32_t word : levels[n].words)
                EXPECT_TRUE(Channel(word, kAlpha) == 0 || Channel(word, kAlpha) == 255);
    }
}

// Six faces, each flat in a colour of its own.
constexpr std::uint32_t kFaceColours[] = {0xFFFF0000u, 0xFF00FFFFu, 0xFF00FF00u,
                                          0xFFFF00FFu, 0xFF0000FFu, 0xFFFFFF00u};
// The argument order is the face order: face n of the output must have kFaceColours[n].
const char* const kFaceNames[] = {"px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"};

TEST_F(TextureOptions, CubeMapFromSixFacesInOrder) {
    ScratchFolder folder;
    for (int i = 0; i < 6; ++i)
        WritePng(folder / kFaceNames[i], 8, 8, std::vector<std::uint32_t>(64, kFaceColours[i]));
    std::vector<std::string> args = {"--cube", "-f", "A8R8G8B8", "-o", "sky.dds"};
    args.insert(args.end(), std::begin(kFaceNames), std::end(kFaceNames));
    RunResult run = Convert(args, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(kInfo, {"sky.dds"}, folder.path());
    // An 8 x 8 cube map has four levels: 8, 4, 2 and 1.
    EXPECT_EQ(run.out, "sky.dds: DDS, A8R8G8B8, 8 x 8, 4 mip levels, cube map\n");
    const Bytes bytes = LoadFile(folder / "sky.dds");
    qv::DecodedImage cube;
    ASSERT_EQ(qv::DecodeImageFile(&cube, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, true), S_OK);
    int face = 0;
    for (const qv::DecodedImage* record = &cube; record != nullptr; record = record->nextFace, ++face) {
        ASSERT_LT(face, 6);
        int levels = 0;
        for (const qv::DecodedImage* level = record; level != nullptr; level = level->nextLevel, ++levels)
            for (std::uint32_t word : Read(*level).words) ASSERT_EQ(word, kFaceColours[face]) << "face " << face;
        EXPECT_EQ(levels, 4);
    }
    EXPECT_EQ(face, 6);
}

TEST_F(TextureOptions, AssembledInputsMustMatch) {
    ScratchFolder folder;
    for (int i = 0; i < 6; ++i)
        WritePng(folder / kFaceNames[i], 8, 8, std::vector<std::uint32_t>(64, kFaceColours[i]));
    WritePng(folder / "wide.png", 8, 4, std::vector<std::uint32_t>(32, 0xFF808080u));
    WritePng(folder / "small.png", 4, 4, std::vector<std::uint32_t>(16, 0xFF808080u));
    struct Case {
        std::vector<std::string> args;
        const char* reason;  // after "quorvane-convert: OUTPUT: "
    } cases[] = {
        {{"--cube", "-o", "a.dds", "wide.png", "wide.png", "wide.png", "wide.png", "wide.png", "wide.png"},
         "wide.png: a cube map face must be square, not 8x4"},
        {{"--cube", "-o", "a.dds", "px.png", "nx.png", "py.png", "small.png", "pz.png", "nz.png"},
         "small.png: a cube map face of 4x4, but px.png is 8x8 (all must be the same size)"},
        {{"--array", "-o", "a.dds", "px.png", "missing.png"}, "missing.png: not found"},
        {{"--volume", "-o", "a.dds", "px.png", "wide.png"},
         "wide.png: a volume slice of 8x4, but px.png is 8x8 (all must be the same size)"},
        {{"--volume", "--mips", "2", "-o", "a.dds", "px.png", "nx.png"},
         "mip chains are made for pictures and cube maps, not for volumes"},
        {{"--array", "-o", "a.dds", "px.png", Fixture("readers/dds/cube_dxt1.dds")},
         "an array element must be a single picture, not a cube map, volume or array"},
    };
    for (const Case& c : cases) {
        const RunResult run = Convert(c.args, folder);
        EXPECT_EQ(run.status, 1) << c.reason;
        const std::string expected = std::string("quorvane-convert: a.dds: ") + c.reason;
        // rfind(reason, 0) == 0 tests whether the reason starts with "an array"; that case is
        // checked only by containment, while every other case must match the whole error output.
        if (std::string(c.reason).rfind("an array", 0) == 0)
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        else
            EXPECT_EQ(run.err, expected + "\n");
        // A failed assembly must leave no output file behind.
        EXPECT_FALSE(test::Exists(folder / "a.dds"));
    }
}

TEST_F(TextureOptions, VolumesAndArraysKeepTheirInputsInOrder) {
    ScratchFolder folder;
    for (int i = 0; i < 3; ++i)
        WritePng(folder / kFaceNames[i], 4, 4, std::vector<std::uint32_t>(16, kFaceColours[i]));
    RunResult run = Convert({"--volume", "-o", "volume.dds", "px.png", "nx.png", "py.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    run = Convert({"--array", "-f", "rgba8", "-o", "array.dds", "px.png", "nx.png", "py.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(kInfo, {"volume.dds", "array.dds"}, folder.path());
    // Without -f the volume is A8R8G8B8 with one level; "rgba8" is reported as A8B8G8R8 with DXGI
    // format 28, and a 4 x 4 array gets three levels.
    EXPECT_EQ(run.out, "volume.dds: DDS, A8R8G8B8, 4 x 4 x 3, 1 mip level, volume\n"
                       "array.dds: DDS, A8B8G8R8, 4 x 4, 3 mip levels, texture array of 3, DXGI format 28\n");

    Bytes bytes = LoadFile(folder / "volume.dds");
    qv::DecodedImage volume;
    ASSERT_EQ(qv::DecodeImageFile(&volume, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, true), S_OK);
    ASSERT_EQ(volume.depth, 3u);
    for (std::uint32_t z = 0; z < 3; ++z)
        for (std::uint32_t word : Read(volume, z).words) ASSERT_EQ(word, kFaceColours[z]) << "slice " << z;

    bytes = LoadFile(folder / "array.dds");
    qv::DecodedImage array;
    ASSERT_EQ(qv::DecodeImageFile(&array, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, true), S_OK);
    int element = 0;
    // Array elements are linked through nextElement, each with its own level chain reached through
    // nextLevel.
    for (const qv::DecodedImage* record = &array; record != nullptr; record = record->nextElement, ++element) {
        ASSERT_LT(element, 3);
        for (const qv::DecodedImage* level = record; level != nullptr; level = level->nextLevel)
            for (std::uint32_t word : Read(*level).words) ASSERT_EQ(word, kFaceColours[element]) << "element " << element;
    }
    EXPECT_EQ(element, 3);
}

// Every quality level gives DXT1 blocks near the picture; which one is
// better is measured in the benchmark, not here.
TEST_F(TextureOptions, EveryQualityLevelEncodes) {
    ScratchFolder folder;
    const std::string input = Fixture("readers/src/rgb.png");
    const std::vector<Level> original = Chain(input);
    // The source has one level, so only level 0 of the output is compared with it.
    ASSERT_EQ(original.size(), 1u);
    for (const char* quality : {"fast", "normal", "best"}) {
        const RunResult run = Convert({"--quality", quality, "-f", "BC1", "-o", "q.dds", input}, folder);
        ASSERT_EQ(run.status, 0) << quality << ": " << run.err;
        const std::vector<Level> levels = Chain(folder / "q.dds");
        ASSERT_EQ(levels.size(), 6u);
        double sum = 0.0;
        for (std::size_t i = 0; i < original[0].words.size(); ++i)
            for (int shift : {kRed, kGreen, kBlue})
                sum += std::abs(Channel(levels[0].words[i], shift) - Channel(original[0].words[i], shift));
        // This is the mean absolute difference per colour channel over level 0, which must stay
        // within 12 of 255.
        EXPECT_LE(sum / (3.0 * static_cast<double>(original[0].words.size())), 12.0) << quality;
    }
}

}  // namespace
}  // namespace qv::tools

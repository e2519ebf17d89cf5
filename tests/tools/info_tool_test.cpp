// quorvane-info: one line per file, errors with their reasons, exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/cpu/kernel_choice.h"
#include "quorvane/image/image_writer.h"
#include "tools/tool_runner.h"

namespace qv::tools {
namespace {

using test::Fixture;
using test::RunResult;
using test::RunTool;
using test::SaveFile;
using test::ScratchFolder;

// Path of the info tool, fixed at build time. Each run below uses the scratch folder as its
// working directory, so a bare name such as "volume.dds" is looked up there and printed back
// exactly as it was given.
const std::string kInfo = QV_INFO_TOOL;

TEST(InfoTool, DescribesEachFileOnOneLine) {
    ScratchFolder folder;
    // A volume of 8 x 4 x 3 in L8 with two levels.
    std::vector<std::uint8_t> slices(8 * 4 * 3 + 4 * 2 * 1, 7);
    // The top level needs 96 bytes (rowPitch 8 times 4 rows gives a slicePitch of 32, times 3
    // slices). The second level, 4 x 2 x 1, needs 8 more, so one buffer of 104 bytes holds both
    // levels.
    qv::DecodedImage volume;
    volume.format = D3DFMT_L8;
    volume.width = 8;
    volume.height = 4;
    volume.depth = 3;
    volume.rowPitch = 8;
    volume.slicePitch = 32;
    volume.pixels = slices.data();
    volume.resourceType = D3DRTYPE_VOLUMETEXTURE;
    // Chaining a second DecodedImage through nextLevel is what makes the written file report "2
    // mip levels".
    volume.nextLevel = new qv::DecodedImage;
    volume.nextLevel->format = D3DFMT_L8;
    volume.nextLevel->width = 4;
    volume.nextLevel->height = 2;
    volume.nextLevel->depth = 1;
    volume.nextLevel->rowPitch = 4;
    // The second level starts right after the top level's 3 slices of 32 bytes, at offset 96.
    volume.nextLevel->pixels = slices.data() + 96;
    ASSERT_EQ(qv::WriteImageToFile(volume, qv::ImageFileFormat::Dds, (folder / "volume.dds").c_str()), S_OK);

    const RunResult run = RunTool(kInfo,
                              {Fixture("readers/src/rgba.png"), Fixture("image/png/rgb16.png"),
                               Fixture("readers/jpeg/grey.jpg"), Fixture("readers/hdr/rgb_rle.hdr"),
                               Fixture("readers/dds/cube_dxt1.dds"), "volume.dds"},
                              folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each file gets one line, in argument order. The cube map is the only case that also shows
    // its FourCC.
    EXPECT_EQ(run.out, Fixture("readers/src/rgba.png") + ": PNG, A8R8G8B8, 37 x 23, 1 mip level, texture\n" +
                           Fixture("image/png/rgb16.png") + ": PNG, A16B16G16R16, 7 x 5, 1 mip level, texture\n" +
                           Fixture("readers/jpeg/grey.jpg") + ": JPEG, L8, 37 x 23, 1 mip level, texture\n" +
                           Fixture("readers/hdr/rgb_rle.hdr") + ": HDR, A32B32G32R32F, 37 x 23, 1 mip level, texture\n" +
                           Fixture("readers/dds/cube_dxt1.dds") + ": DDS, DXT1, 32 x 32, 6 mip levels, cube map, FourCC DXT1\n" +
                           "volume.dds: DDS, L8, 8 x 4 x 3, 2 mip levels, volume\n");
}

TEST(InfoTool, ArraysSrgbAndTheDxgiFormatOrFourCCOfRefusedFiles) {
    ScratchFolder folder;
    // Two sRGB elements of a 4 x 4 A8B8G8R8 texture.
    std::vector<std::uint8_t> pixels(64, 9);
    qv::DecodedImage array;
    array.format = D3DFMT_A8B8G8R8;
    array.width = array.height = 4;
    array.depth = 1;
    array.rowPitch = 16;
    array.pixels = pixels.data();
    array.srgb = true;
    // Chaining a second element through nextElement is what produces "texture array of 2" in the
    // description. Setting srgb on both elements produces "sRGB".
    array.nextElement = new qv::DecodedImage;
    array.nextElement->format = D3DFMT_A8B8G8R8;
    array.nextElement->width = array.nextElement->height = 4;
    array.nextElement->depth = 1;
    array.nextElement->rowPitch = 16;
    array.nextElement->pixels = pixels.data();
    array.nextElement->srgb = true;
    ASSERT_EQ(qv::WriteImageToFile(array, qv::ImageFileFormat::Dds, (folder / "array.dds").c_str()), S_OK);
    // The BC7 file with a DXGI number we do not read, and a DXT1 file with a
    // FourCC we do not know.
    std::vector<std::uint8_t> bytes = test::LoadFile(Fixture("readers/dds/bc7_dx10.dds"));
    // In a DDS file with the extended header, the 4-byte magic and the 124-byte header put that
    // header's DXGI format field at offset 128. Writing 200 there gives a number the reader
    // refuses.
    bytes.at(128) = 200;
    SaveFile(folder / "dxgi200.dds", bytes);
    bytes = test::LoadFile(Fixture("readers/dds/dxt1_mips.dds"));
    // The pixel format's FourCC takes bytes 84 to 87. Changing the last byte turns "DXT1" into
    // "DXT9".
    bytes.at(87) = '9';
    SaveFile(folder / "dxt9.dds", bytes);

    const RunResult run = RunTool(kInfo, {"array.dds", Fixture("readers/dds/bc7_dx10.dds"), "dxgi200.dds", "dxt9.dds"},
                                  folder.path());
    // Status 1 means at least one file was refused. The readable files are still described on
    // standard output, and the refused ones appear only on standard error.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "array.dds: DDS, A8B8G8R8, 4 x 4, 1 mip level, texture array of 2, sRGB, DXGI format 29\n" +
                           Fixture("readers/dds/bc7_dx10.dds") +
                           ": DDS, BC7, 37 x 23, 1 mip level, texture, DXGI format 98\n");
    EXPECT_EQ(run.err, "quorvane-info: dxgi200.dds: unsupported variant (DDS: DXGI format 200 not supported)\n"
                       "quorvane-info: dxt9.dds: unsupported variant (DDS: FourCC \"DXT9\" not supported)\n");
}

TEST(InfoTool, FailuresAndUsageHaveTheirExitStatuses) {
    ScratchFolder folder;
    SaveFile(folder / "notes.txt", {'h', 'i'});
    // A missing file and a file of unknown content each fail on their own. The PNG between them is
    // still described, and the run ends with status 1.
    RunResult run = RunTool(kInfo, {"missing.dds", Fixture("readers/src/rgb.png"), "notes.txt"}, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Fixture("readers/src/rgb.png") + ": PNG, X8R8G8B8, 37 x 23, 1 mip level, texture\n");
    EXPECT_EQ(run.err, "quorvane-info: missing.dds: not found\n"
                       "quorvane-info: notes.txt: not a picture of a known format\n");
    // Usage errors end with status 2 and print nothing about any file. --help ends with 0.
    run = RunTool(kInfo, {}, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorvane-info: no files (try --help)\n");
    run = RunTool(kInfo, {"--verbose", "x.png"}, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorvane-info: unknown option '--verbose' (try --help)\n");
    run = RunTool(kInfo, {"--help"}, folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("--check"), std::string::npos);
}

// The header alone describes a file whose pixels are cut off (DDS and BMP
// files are measured against their headers even so); --check decodes them
// too and reports each truncated or corrupt file, with the reason the
// library gives, on one line.
TEST(InfoTool, CheckDecodesThePixels) {
    ScratchFolder folder;
    struct Case {
        const char* fixture;
        // The fourth case sets keep to 0, so that PNG keeps its full length and is damaged
        // instead.
        std::size_t keep;    // bytes kept; 0: the file damaged in place instead
        const char* reason;  // after "quorvane-info: NAME: "
    } cases[] = {
        {"readers/src/rgb.png", 300, "truncated (PNG: "},
        {"readers/jpeg/grey.jpg", 400, "truncated (JPEG: "},
        {"readers/tga/argb32_rle.tga", 1000, "truncated (TGA: "},
        {"readers/src/rgba.png", 0, "corrupt data (PNG: "},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = test::LoadFile(Fixture(c.fixture));
        if (c.keep != 0) {
            ASSERT_LT(c.keep, bytes.size()) << c.fixture;
            bytes.resize(c.keep);
        } else {
            // A byte of the compressed pixels changed: the chunk's check
            // value no longer matches.
            bytes.at(bytes.size() - 30) ^= 0x55;
        }
        // The index prefix keeps the names distinct and in case order, for example "bad0_rgb.png"
        // and then "bad3_rgba.png".
        names.push_back("bad" + std::to_string(names.size()) + "_" + std::string(c.fixture).substr(std::string(c.fixture).rfind('/') + 1));
        SaveFile(folder / names.back(), bytes);
    }
    std::vector<std::string> args = names;
    RunResult run = RunTool(kInfo, args, folder.path());
    // Without --check only the headers are read, so all four damaged files are described and the
    // run succeeds.
    EXPECT_EQ(run.status, 0) << "the headers are whole: " << run.err;
    args.insert(args.begin(), "--check");
    // The intact file goes last. Standard output must then hold just its line, and every damaged
    // file must show up only on standard error.
    args.push_back(Fixture("readers/src/rgb.png"));
    run = RunTool(kInfo, args, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Fixture("readers/src/rgb.png") + ": PNG, X8R8G8B8, 37 x 23, 1 mip level, texture\n");
    // Standard error is walked one line at a time. Line i must begin with the prefix for file i,
    // so both the order and the reason are checked.
    std::size_t at = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string prefix = "quorvane-info: " + names[i] + ": " + cases[i].reason;
        EXPECT_EQ(run.err.compare(at, prefix.size(), prefix), 0) << prefix << "\nin:\n" << run.err;
        at = run.err.find('\n', at) + 1;
    }
    // After the loop, at equals the size of the error text only when exactly one line was printed
    // per damaged file and nothing followed.
    EXPECT_EQ(at, run.err.size()) << "one line per file:\n" << run.err;
}

// --version names the kernel set, as QUORVANE_CPU_FEATURES masks the
// processor's features for it.
TEST(InfoTool, VersionNamesTheKernelSet) {
    using platform::KernelSet;
    // This is the feature word of the machine running the test. Each expected set is derived from
    // it, so the cases hold on any processor.
    const std::uint32_t word = platform::CpuFeatures();
    const auto runs = [word](KernelSet set) { return platform::KernelSetRuns(set, word); };
    const struct {
        std::optional<std::string> mask;  // nothing: the variable unset
        KernelSet expected;
    } cases[] = {
        {std::nullopt, platform::BestKernelSet(word)},
        {"none", KernelSet::Portable},
        {"SSE2", runs(KernelSet::Sse2) ? KernelSet::Sse2 : KernelSet::Portable},
        {"sse2,ssse3,sse4.1", platform::BestKernelSet(word & (platform::kCpuSse2 | platform::kCpuSsse3 |
                                                               platform::kCpuSse41))},
        {"sse2,avx512", platform::BestKernelSet(word)},  // an unknown name leaves the word whole
    };
    // The inherited value is saved so that it can be put back after the loop. setenv changes this
    // process's environment, which Start passes to every child, and so it would reach any later
    // test in the same run.
    const char* inherited = std::getenv("QUORVANE_CPU_FEATURES");
    const std::optional<std::string> saved = inherited ? std::optional<std::string>(inherited) : std::nullopt;
    ScratchFolder folder;
    for (const auto& c : cases) {
        if (c.mask) {
            ::setenv("QUORVANE_CPU_FEATURES", c.mask->c_str(), 1);
        } else {
            ::unsetenv("QUORVANE_CPU_FEATURES");
        }
        const RunResult run = RunTool(kInfo, {"--version"}, folder.path());
        EXPECT_EQ(run.status, 0);
        // The test only looks for this line somewhere in the --version output. Any other lines are
        // ignored.
        const std::string line = std::string("kernels: ") + platform::KernelSetName(c.expected) + "\n";
        EXPECT_NE(run.out.find(line), std::string::npos) << c.mask.value_or("(unset)") << ":\n" << run.out;
    }
    if (saved) {
        ::setenv("QUORVANE_CPU_FEATURES", saved->c_str(), 1);
    } else {
        ::unsetenv("QUORVANE_CPU_FEATURES");
    }
}

}  // namespace
}  // namespace qv::tools

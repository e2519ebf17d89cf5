// quorvane-convert run as a user runs it: every readable format into every
// container with the same pixels, usage errors and failures with their exit
// statuses and reasons, outputs that are never half-written or overwritten
// unasked, and --jobs giving the same bytes as one job.
//
// What needs the DXT codecs or the resampling filters is skipped, with a
// message, while the library cannot do it.
#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "quorvane/image/decoded_image.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/image/load_error.h"
#include "quorvane/surface/surface_loading.h"
#include "surface/surface_test_util.h"
#include "support/prerequisite.h"
#include "tools/tool_runner.h"

namespace qv::tools {
namespace {

using test::Bytes;
using test::Entries;
using test::Exists;
using test::Finish;
using test::Fixture;
using test::LoadFile;
using test::Ref;
using test::RunResult;
using test::RunTool;
using test::SaveFile;
using test::ScratchFolder;
using test::Start;

const std::string kConvert = QV_CONVERT_TOOL;
const std::string kInfo = QV_INFO_TOOL;

// One input per readable format (DDS with both headers).
const char* const kInputs[] = {
    "readers/src/rgba.png", "readers/bmp/rgb24.bmp", "readers/tga/argb32_rle.tga", "readers/jpeg/colour.jpg",
    "readers/dds/argb32.dds", "readers/dds/bc7_dx10.dds", "readers/hdr/rgb_rle.hdr", "readers/ppm/rgb_p6.ppm",
    "readers/pfm/rgb.pfm",
};

// A fixture built on test::DeviceTest, whose device_ supplies the scratch surfaces. Its helpers
// read every output back through the library's own loader, so the tool's files are judged by the
// same decoders that read its inputs.
class ConvertTool : public test::DeviceTest {
protected:
    // The file's first picture as A8R8G8B8 words, loaded without filtering.
    std::vector<std::uint32_t> Pixels(const std::string& path, UINT* width = nullptr, UINT* height = nullptr) {
        // The file is decoded first only to learn its size. The surface is then made at exactly
        // that size, so LoadSurfaceFromFile with FilterNone copies pixels without scaling.
        const Bytes bytes = LoadFile(path);
        qv::ImageInfo info{};
        qv::DecodedImage image;
        if (bytes.empty() ||
            FAILED(qv::DecodeImageFile(&image, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &info, false))) {
            // An unreadable file adds a failure but lets the test go on. The empty vector then
            // fails the size checks of the comparisons that follow.
            ADD_FAILURE() << path << " cannot be read";
            return {};
        }
        Ref<IDirect3DSurface9> surface;
        // D3DPOOL_SCRATCH with A8R8G8B8 gives every file, whatever its format, the same 32-bit
        // layout. In that layout blue is in the low byte and alpha in the high byte.
        EXPECT_EQ(device_->CreateOffscreenPlainSurface(info.width, info.height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                       &surface, nullptr),
                  S_OK);
        // EXPECT rather than ASSERT, so a failed load still returns the surface's words and the
        // caller's comparison names the input.
        EXPECT_EQ(qv::LoadSurfaceFromFile(surface.get(), nullptr, nullptr, path.c_str(), nullptr, qv::FilterNone, 0,
                                          nullptr),
                  S_OK)
            << path;
        if (width != nullptr) *width = info.width;
        if (height != nullptr) *height = info.height;
        return Words(surface.get());
    }

    // Sums the absolute differences of all four bytes of every word and divides by four times the
    // pixel count. For example, two words differing by 16 over their eight bytes give a mean of
    // 2.0. The empty check keeps that division away from zero.
    static void ExpectMeanNear(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                               double tolerance, const std::string& what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        ASSERT_FALSE(a.empty()) << what;
        double sum = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                sum += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
        const double mean = sum / (4.0 * static_cast<double>(a.size()));
        EXPECT_LE(mean, tolerance) << what;
        // The mean is printed even when it passes, so the margin left under the tolerance can be
        // read in the log.
        std::printf("%s: mean channel difference %.2f\n", what.c_str(), mean);
    }

    // Every byte of every pixel must be within the tolerance; a tolerance of 0 means identical
    // pixels. The ASSERT stops at the first bad byte, which is reported by pixel index and byte 0
    // (blue) to 3 (alpha).
    static void ExpectNear(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int tolerance,
                           const std::string& what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                const int x = static_cast<int>((a[i] >> shift) & 0xFF), y = static_cast<int>((b[i] >> shift) & 0xFF);
                ASSERT_LE(std::abs(x - y), tolerance) << what << ": pixel " << i << " byte " << shift / 8;
            }
    }
};

// Nine inputs times three containers makes 27 runs, all in the scratch folder as working
// directory. Each output reuses one name and is unlinked before the next. So any file left at the
// end came from the tool itself.
TEST_F(ConvertTool, EveryReadableFormatIntoEveryContainerKeepsThePixels) {
    ScratchFolder folder;
    for (const char* input : kInputs) {
        const std::string path = Fixture(input);
        const std::vector<std::uint32_t> original = Pixels(path);
        for (const char* type : {"dds", "png", "bmp"}) {
            const std::string output = folder / (std::string("out.") + type);
            // -q keeps the run quiet, and standard error is not a terminal here either way. So the
            // empty-error check below tests both rules at once.
            const RunResult run = RunTool(kConvert, {"-q", "-o", output, path}, folder.path());
            ASSERT_EQ(run.status, 0) << input << " -> " << type << ": " << run.err;
            EXPECT_EQ(run.err, "") << "nothing but errors on standard error, and no progress off a terminal";
            // Within one step of 8 bits: float and 16-bit inputs pass through
            // 16 bits on the way to a PNG.
            ExpectNear(Pixels(output), original, 1, std::string(input) + " -> " + type);
            ::unlink(output.c_str());
        }
    }
    // With every output unlinked, an empty folder shows the tool left no temporary or extra files
    // after any of the 27 runs.
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{});
}

// Covers where outputs land: beside the input with -t, into a folder given with a trailing slash,
// into an existing folder without one, and by extension for a single named file. Relative names
// resolve against the scratch folder passed as the working directory.
TEST_F(ConvertTool, OutputsGoBesideTheInputsOrIntoAFolderByTheirBaseNames) {
    ScratchFolder folder;
    SaveFile(folder / "a.png", LoadFile(Fixture("readers/src/rgb.png")));
    SaveFile(folder / "b.jpg", LoadFile(Fixture("readers/jpeg/colour.jpg")));
    // Without -o, the output takes the input's base name and the -t type, in the input's own
    // folder.
    RunResult run = RunTool(kConvert, {"-t", "png", "b.jpg"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Exists(folder / "b.png"));
    // No -t and a folder for -o: both outputs come out as DDS, so DDS is the default type. The
    // trailing slash makes the missing nested folders.
    run = RunTool(kConvert, {"-o", "out/deeper/", "a.png", "b.jpg"}, folder.path());  // a folder, created
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Entries(folder / "out/deeper"), (std::vector<std::string>{"a.dds", "b.dds"}));
    run = RunTool(kConvert, {"-o", "out/deeper", "a.png", "b.jpg"}, folder.path());  // now it exists
    // The same run again without --force meets existing outputs. That is a failure (1), not a
    // usage error (2), since the arguments themselves are valid.
    EXPECT_EQ(run.status, 1) << "both outputs exist: " << run.err;
    // Several inputs and a name that is not a folder: refused, nothing made.
    run = RunTool(kConvert, {"-o", "name.dds", "a.png", "b.jpg"}, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorvane-convert: -o name.dds is not a folder; several inputs need one (an existing "
                       "folder, or name.dds/ to make it) (try --help)\n");
    EXPECT_FALSE(Exists(folder / "name.dds"));
    // A single input with a file name takes its type from the extension. The first two bytes are
    // checked against the BMP signature "BM".
    run = RunTool(kConvert, {"-o", "one.bmp", "a.png"}, folder.path());  // the type from the extension
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes bmp = LoadFile(folder / "one.bmp");
    ASSERT_GE(bmp.size(), 2u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
}

// Each usage error is one line naming what is wrong, and a pointer to --help.
TEST_F(ConvertTool, UsageErrorsAreOneLineAndExitWithTwo) {
    ScratchFolder folder;
    const std::string input = Fixture("readers/src/rgb.png");
    // Each case pairs an argument list with the exact text between the tool's name prefix and the
    // " (try --help)" suffix.
    struct Case {
        std::vector<std::string> args;
        const char* message;  // after "quorvane-convert: ", before " (try --help)"
    };
    const Case cases[] = {
        {{}, "no input files"},
        {{"--no-such-option", input}, "unknown option '--no-such-option'"},
        {{"-t", "gif", input}, "unknown type 'gif'"},
        {{"-f", "NOT_A_FORMAT", input}, "unknown pixel format 'NOT_A_FORMAT' (-f list names them)"},
        {{"-t", "png", "-f", "DXT1", input}, "a PNG file cannot hold DXT1"},
        {{"-t", "bmp", "-f", "L8", input}, "a BMP file cannot hold L8"},
        {{"-o", "x.png", "-f", "A8P8", input}, "a PNG file cannot hold A8P8"},
        {{"-s", "0x10", input}, "bad size '0x10' (WxH, 1 to 16384 each)"},
        {{"-s", "20000x10", input}, "bad size '20000x10' (WxH, 1 to 16384 each)"},
        {{"-s", "ten", input}, "bad size 'ten' (WxH, 1 to 16384 each)"},
        {{"--filter", "bicubic", input}, "unknown filter 'bicubic'"},
        {{"--mips", "zero", input}, "bad mip level count 'zero' (1 to 64, or all)"},
        {{"-t", "png", "--mips", "all", input}, "--mips needs a DDS output"},
        {{"--color-key", "red", input}, "bad colour key 'red' (AARRGGBB in hexadecimal)"},
        {{"-j", "0", input}, "bad job count '0'"},
        {{"-o", "picture.gif", input}, "cannot tell the type from '.gif' (use -t dds|png|bmp)"},
        {{"-o"}, "option '-o' needs a value"},
        {{"--quality", "ultra", input}, "unknown quality 'ultra' (fast, normal or best)"},
        {{"--quality"}, "option '--quality' needs a value"},
        {{"--normal-map=bc3", input}, "unknown normal-map layout 'bc3' (bc5 or dxt5)"},
        {{"-t", "png", "--normal-map", input}, "a PNG file cannot hold ATI2"},
        {{"--alpha-threshold", "256", input}, "bad alpha level '256' (0 to 255)"},
        {{"--alpha-threshold", "-1", input}, "bad alpha level '-1' (0 to 255)"},
        {{"--alpha-coverage", "half", input}, "bad alpha level 'half' (0 to 255)"},
        {{"--cube", "-o", "c.dds", input, input, input, input, input}, "--cube takes six inputs (+X -X +Y -Y +Z -Z), not 5"},
        {{"--cube", input, input, input, input, input, input}, "--cube writes one file: name it with -o FILE"},
        {{"--array", "-o", "dir/", input, input}, "--array writes one file: name it with -o FILE"},
        {{"--volume", "--array", "-o", "v.dds", input}, "only one of --cube, --volume and --array"},
        {{"--array", "-o", "a.png", input, input}, "a cube map, volume or array needs a DDS output"},
    };
    // Every case must exit with 2, print exactly its one line on standard error and nothing on
    // standard output. The joined arguments label any failing case.
    for (const Case& c : cases) {
        const RunResult run = RunTool(kConvert, c.args, folder.path());
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(run.status, 2) << line;
        EXPECT_EQ(run.err, std::string("quorvane-convert: ") + c.message + " (try --help)\n") << line;
        EXPECT_EQ(run.out, "") << line;
    }
    // Many cases name an output file or folder, yet none of them may create it.
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{}) << "a usage error writes nothing";
}

// --help and --version on standard output; -f list names every format with
// its aliases and the containers that hold it.
TEST_F(ConvertTool, HelpVersionAndTheFormatList) {
    // --help, --version and -f list all exit 0 and print to standard output. Each one is checked
    // only by its start or by lines it must contain, not by its full text.
    ScratchFolder folder;
    RunResult run = RunTool(kConvert, {"--help"}, folder.path());
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 is a starts-with test: the usage text must open the output.
    EXPECT_EQ(run.out.rfind("usage: quorvane-convert", 0), 0u);
    for (const char* option : {"--quality", "--normal-map", "--alpha-threshold", "--premultiply", "--alpha-coverage",
                               "--cube", "--volume", "--array", "--version"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    run = RunTool(kConvert, {"--version"}, folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("quorvane-convert ", 0), 0u) << run.out;
    // --version prints a single line starting with the tool's name.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    run = RunTool(kConvert, {"-f", "list"}, folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // Each listed format starts a line with its canonical name, then its aliases in parentheses
    // and a space. The leading newline keeps the search to the start of a line.
    for (const char* line : {"\nDXT1 (BC1) ", "\nA8B8G8R8 (RGBA8) ", "\nA8R8G8B8 (BGRA8) ", "\nATI2 (BC5, BC5U) ",
                             "\nBC7 (BC7U) "})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
    // At least one format is listed as held by all three containers, in the order dds png bmp.
    EXPECT_NE(run.out.find(" dds png bmp\n"), std::string::npos);
    EXPECT_EQ(run.out.find("\nD24S8 "), std::string::npos) << "formats no container holds are left out";
}

// Each bad input must exit with 1, write one line that names the file and gives the reason, and
// leave nothing in out. The cases cover a missing file, a text file, an empty file, and PNG and
// DDS files cut short.
TEST_F(ConvertTool, FailuresNameTheFileAndWhyAndLeaveNothingBehind) {
    ScratchFolder folder;
    SaveFile(folder / "notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    SaveFile(folder / "empty.png", {});
    Bytes png = LoadFile(Fixture("readers/src/rgb.png"));
    // Half the PNG's bytes and all but the last ten of the DDS make two different kinds of
    // truncation.
    png.resize(png.size() / 2);
    SaveFile(folder / "cut.png", png);
    Bytes dds = LoadFile(Fixture("readers/dds/argb32.dds"));
    dds.resize(dds.size() - 10);
    SaveFile(folder / "cut.dds", dds);
    // The reason is as specific as the library can tell: what it records
    // for the same bytes.
    const auto libraryReason = [&](const char* file) {
        const Bytes bytes = LoadFile(folder / file);
        qv::DecodedImage image;
        EXPECT_LT(qv::DecodeImageFile(&image, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, true), 0);
        const qv::LoadError error = qv::GetLastLoadError();
        return std::string(qv::DescribeLoadErrorCause(error.cause));
    };
    struct Case { const char* file; std::string reason; };
    const Case cases[] = {
        {"missing.png", "not found"},
        {"notes.txt", "not a picture of a known format"},
        {"empty.png", "not a picture of a known format"},
        {"cut.png", libraryReason("cut.png")},
        {"cut.dds", libraryReason("cut.dds")},
    };
    for (const Case& c : cases) {
        // -q leaves only the failure line. The test checks that it begins with the prefix and is
        // the one newline in standard error.
        const RunResult run = RunTool(kConvert, {"-q", "-o", "out/", c.file}, folder.path());
        EXPECT_EQ(run.status, 1) << c.file;
        const std::string prefix = std::string("quorvane-convert: ") + c.file + ": " + c.reason;
        EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << "expected '" << prefix << "...', got: " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line per failure: " << run.err;
        EXPECT_EQ(Entries(folder / "out"), std::vector<std::string>{}) << c.file;
    }
    // The cube map stays whole or is refused: a PNG cannot hold six faces.
    const RunResult run = RunTool(kConvert, {"-q", "-o", "out/cube.png", Fixture("readers/dds/cube_dxt1.dds")}, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("a cube map needs a DDS output"), std::string::npos) << run.err;
    EXPECT_EQ(Entries(folder / "out"), std::vector<std::string>{});
}

// script gives the tool a terminal, which is the only place progress shows. QV_REQUIRE skips the
// test with a message where script is not installed.
TEST_F(ConvertTool, ProgressShowsOnATerminalOnly) {
    QV_REQUIRE(test::HasProgram("script"), "script (util-linux)");
    ScratchFolder folder;
    // script runs the tool on a terminal of its own and copies what it shows.
    const std::string command = "'" + kConvert + "' -o out.dds '" + Fixture("readers/src/rgb.png") + "'";
    // -q silences script's own messages, -e passes on the tool's exit status, and /dev/null
    // discards the typescript file. What the tool showed comes back on standard output.
    RunResult run = RunTool("/usr/bin/script", {"-qec", command, "/dev/null"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Progress reads "[index/total] base name", here the first of one input.
    EXPECT_NE(run.out.find("[1/1] rgb.png"), std::string::npos) << run.out;
    // Rewriting out.dds with --force off a terminal must succeed. The next run also needs --force,
    // because out.dds already exists.
    run = RunTool(kConvert, {"--force", "-q", "-o", "out.dds", Fixture("readers/src/rgb.png")}, folder.path());
    EXPECT_EQ(run.status, 0);
    // The options are appended after the input, so they are taken in any position. Even on a
    // terminal, -q must hide the progress line.
    run = RunTool("/usr/bin/script", {"-qec", command + " -q --force", "/dev/null"}, folder.path());
    EXPECT_EQ(run.out.find("[1/1]"), std::string::npos) << "--quiet shows nothing: " << run.out;
}

TEST_F(ConvertTool, AnExistingOutputSurvivesUnlessForced) {
    ScratchFolder folder;
    // Four bytes that are not a picture, so any overwrite would show.
    const Bytes old = {'k', 'e', 'e', 'p'};
    SaveFile(folder / "out.png", old);
    const std::string input = Fixture("readers/src/rgb.png");
    RunResult run = RunTool(kConvert, {"-o", "out.png", input}, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("exists"), std::string::npos) << run.err;
    // The refused run must leave the old file byte for byte, not a truncated or partly written
    // one.
    EXPECT_EQ(LoadFile(folder / "out.png"), old);
    run = RunTool(kConvert, {"--force", "-o", "out.png", input}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // A tolerance of 0 is used here because PNG to PNG is expected to keep every byte of the
    // pixels.
    ExpectNear(Pixels(folder / "out.png"), Pixels(input), 0, "forced output");
    // The forced write leaves only the final name behind, with no temporary file.
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.png"}) << "no temporary file stays";
}

// A batch goes on past a failure and ends with one summary line, unless -q.
TEST_F(ConvertTool, ABatchGoesOnPastAFailureAndSumsUp) {
    ScratchFolder folder;
    // missing.jpg is relative to the working folder and does not exist there, so it fails between
    // two inputs that convert. -j 2 runs the batch as two jobs.
    const std::vector<std::string> inputs = {Fixture("readers/src/rgb.png"), "missing.jpg",
                                             Fixture("readers/jpeg/grey.jpg")};
    std::vector<std::string> args = {"-j", "2", "-o", "out/"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    RunResult run = RunTool(kConvert, args, folder.path());
    EXPECT_EQ(run.status, 1);
    const std::string failure = "quorvane-convert: missing.jpg: not found\n";
    const std::string summary = "quorvane-convert: converted 2, failed 1 in ";
    // Standard error holds the failure line first, then the summary "converted 2, failed 1 in"
    // followed by a time ending in " s". That is exactly two lines.
    ASSERT_EQ(run.err.rfind(failure, 0), 0u) << run.err;
    EXPECT_EQ(run.err.compare(failure.size(), summary.size(), summary), 0) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - 3), " s\n") << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    // Both good inputs are converted despite the failure between them, named by their base names
    // in the output folder.
    EXPECT_EQ(Entries(folder / "out"), (std::vector<std::string>{"grey.dds", "rgb.dds"}));
    // --force is needed now that grey.dds and rgb.dds exist; without it, both would fail as well.
    // -q drops the summary line but keeps the failure line.
    args.insert(args.begin(), {"-q", "--force"});
    run = RunTool(kConvert, args, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, failure) << "-q leaves the failures only";
    // A single successful conversion still prints the summary on standard error when -q is not
    // given.
    run = RunTool(kConvert, {"--force", "-o", "one.png", inputs[0]}, folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.rfind("quorvane-convert: converted 1, failed 0 in ", 0), 0u) << run.err;
}

// a/pic.png and b/pic.png both map to out/pic.dds. Even with --force, the second is refused and
// the run fails with 1.
TEST_F(ConvertTool, TwoInputsWithOneOutputNameAreNotMixedUp) {
    ScratchFolder folder;
    ::mkdir((folder / "a").c_str(), 0777);
    ::mkdir((folder / "b").c_str(), 0777);
    SaveFile(folder / "a/pic.png", LoadFile(Fixture("readers/src/rgb.png")));
    SaveFile(folder / "b/pic.png", LoadFile(Fixture("readers/src/grey.png")));
    const RunResult run = RunTool(kConvert, {"--force", "-o", "out/", "a/pic.png", "b/pic.png"}, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("b/pic.png: its output out/pic.dds is also the output of a/pic.png"), std::string::npos)
        << run.err;
    // The grey and colour sources differ, so matching a/pic.png exactly proves the surviving
    // out/pic.dds is the first input's output, not the second's and not a blend.
    ExpectNear(Pixels(folder / "out/pic.dds"), Pixels(folder / "a/pic.png"), 0, "the first input's output");
}

TEST_F(ConvertTool, JobsGiveTheSameBytesAsOneJob) {
    ScratchFolder folder;
    std::vector<std::string> inputs;
    for (const char* input : kInputs) inputs.push_back(Fixture(input));
    // Five more inputs are added: a cube map, a DDS with mips, a PNG, and palette BMP and TGA
    // files. That makes fourteen in all.
    for (const char* input : {"readers/dds/cube_dxt1.dds", "readers/dds/dxt5_mips.dds", "readers/src/many.png",
                              "readers/bmp/pal8.bmp", "readers/tga/pal8.tga"})
        inputs.push_back(Fixture(input));
    for (const char* type : {"dds", "png"}) {
        std::vector<std::string> one = {"-q", "-t", type, "-j", "1", "-o", "one/"};
        std::vector<std::string> four = {"-q", "-t", type, "-j", "4", "-o", "four/"};
        for (const std::string& input : inputs) {
            one.push_back(input);
            four.push_back(input);
        }
        RunResult run = RunTool(kConvert, one, folder.path());
        // The one-job status is kept rather than required to be 0, because some inputs cannot go
        // to PNG (the cube map is refused). Four jobs must then fail exactly the same way.
        const int status = run.status;
        run = RunTool(kConvert, four, folder.path());
        EXPECT_EQ(run.status, status) << run.err;
        // Both folders must hold the same names, at least eight of them, and each pair must be
        // byte-identical.
        const std::vector<std::string> names = Entries(folder / "one");
        EXPECT_EQ(Entries(folder / "four"), names);
        EXPECT_GE(names.size(), 8u);
        for (const std::string& name : names)
            EXPECT_EQ(LoadFile(folder / ("one/" + name)), LoadFile(folder / ("four/" + name))) << name;
        ::system(("rm -rf '" + folder.path() + "/one' '" + folder.path() + "/four'").c_str());
    }
}

// One file with processors to spare is encoded in bands of rows on several
// threads: the bytes must be those of one thread, block formats and odd
// heights (a last band shorter than the others) included.
TEST_F(ConvertTool, ThreadsSharingOneFileGiveTheSameBytes) {
    ScratchFolder folder;
    // 300 x 522 is 75 blocks wide but 130.5 blocks tall, so the last block row is half empty.
    constexpr std::uint32_t kWidth = 300, kHeight = 522;
    std::vector<std::uint32_t> pixels(std::size_t{kWidth} * kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            pixels[std::size_t{y} * kWidth + x] = 0xFF000000u | ((x * 7 + y) & 0xFF) << 16 | ((x ^ y) & 0xFF) << 8 |
                                                  ((x * y / 37) & 0xFF);
    const std::string input = folder / "bands.png";
    ASSERT_EQ(test::WriteArgbPng(input, kWidth, kHeight, pixels), S_OK);
    // The formats include four block-compressed ones, a packed 16-bit one and a half-float one.
    // Each is written once with -j 1 and once with -j 3 from the same single input.
    for (const char* format : {"DXT1", "DXT5", "BC7", "ATI2", "R5G6B5", "A16B16G16R16F"}) {
        const std::string one = folder / (std::string("one_") + format + ".dds");
        const std::string three = folder / (std::string("three_") + format + ".dds");
        RunResult run = RunTool(kConvert, {"-q", "-j", "1", "-f", format, "-o", one, input}, folder.path());
        ASSERT_EQ(run.status, 0) << format << ": " << run.err;
        run = RunTool(kConvert, {"-q", "-j", "3", "-f", format, "-o", three, input}, folder.path());
        ASSERT_EQ(run.status, 0) << format << ": " << run.err;
        EXPECT_EQ(LoadFile(one), LoadFile(three)) << format;
    }
}

TEST_F(ConvertTool, AnInterruptedRunLeavesOnlyWholeOutputs) {
    ScratchFolder folder;
    // Big float outputs take long enough to catch the tool mid-way.
    const std::vector<std::uint32_t> words = test::Pattern(1024 * 1024, 11);
    ASSERT_EQ(test::WriteArgbPng(folder / "big.png", 1024, 1024, words), S_OK);
    // Forty symlinks give forty inputs with distinct names and so distinct outputs, without forty
    // copies of the picture. --mips 1 fixes the size of each output.
    std::vector<std::string> args = {"-q", "-j", "2", "-f", "A32B32G32R32F", "--mips", "1", "-o", "out/"};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "in" + std::to_string(i) + ".png";
        ASSERT_EQ(::symlink((folder / "big.png").c_str(), (folder / name).c_str()), 0);
        args.push_back(name);
    }
    // Start launches the tool without waiting. The loop then polls up to 600 times at 10 ms, about
    // six seconds, until out holds two entries.
    const pid_t pid = Start(kConvert, args, folder.path());
    ASSERT_GT(pid, 0);
    // Wait for the first output, then interrupt.
    for (int i = 0; i < 600 && Entries(folder / "out").size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, SIGINT);
    // Finish collects the tool's end. It must have ended by SIGINT itself rather than exiting with
    // a status.
    const RunResult run = Finish(pid, folder.path());
    EXPECT_EQ(run.signal, SIGINT) << "status " << run.status << ": " << run.err;
    const std::vector<std::string> left = Entries(folder / "out");
    // Forty outputs would mean the signal came after the work was done, so the check would prove
    // nothing.
    EXPECT_LT(left.size(), 40u) << "interrupted too late to tell";
    // A 128-byte DDS header plus 1024 x 1024 pixels of 16 bytes each: 16,777,344 bytes. Every file
    // left behind must be exactly that size and carry no temporary name.
    const std::size_t whole = 128 + std::size_t{1024} * 1024 * 16;
    for (const std::string& name : left) {
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "temporary file left: " << name;
        EXPECT_EQ(LoadFile(folder / ("out/" + name)).size(), whole) << name << " is not whole";
    }
}

// Uses quorvane-info's one-line summary to check the levels, type and header codes of what the
// tool writes.
TEST_F(ConvertTool, MipChainsAreKeptOrMadeAndFormatsChanged) {
    ScratchFolder folder;
    // A DDS mip chain is kept as it is when nothing changes its size.
    RunResult run = RunTool(kConvert, {"-o", "kept.dds", Fixture("readers/dds/dxt1_mips.dds")}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(kInfo, {"kept.dds"}, folder.path());
    // The source's six levels survive as they are: 37x23, 18x11, 9x5, 4x2, 2x1, 1x1.
    EXPECT_EQ(run.out, "kept.dds: DDS, DXT1, 37 x 23, 6 mip levels, texture, FourCC DXT1\n");
    run = RunTool(kConvert, {"-o", "cube.dds", Fixture("readers/dds/cube_dxt1.dds")}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(kInfo, {"cube.dds"}, folder.path());
    EXPECT_EQ(run.out, "cube.dds: DDS, DXT1, 32 x 32, 6 mip levels, cube map, FourCC DXT1\n");

    // Formats change through the library's codecs; a DDS output gets the
    // full chain (37x23 .. 1x1) unless asked for fewer levels.
    for (const char* format : {"R5G6B5", "A4R4G4B4", "L8", "A16B16G16R16F", "A32B32G32R32F", "X8R8G8B8"}) {
        run = RunTool(kConvert, {"--force", "-f", format, "-o", "changed.dds", Fixture("readers/src/rgba.png")}, folder.path());
        ASSERT_EQ(run.status, 0) << format << ": " << run.err;
        run = RunTool(kInfo, {"changed.dds"}, folder.path());
        // The two float formats have no plain FourCC, so their D3DFORMAT numbers are written in
        // its place. Every other format checked here has none.
        const std::string code = std::string(format) == "A16B16G16R16F" ? ", FourCC 113"
                                 : std::string(format) == "A32B32G32R32F" ? ", FourCC 116"
                                                                          : "";
        EXPECT_EQ(run.out, std::string("changed.dds: DDS, ") + format + ", 37 x 23, 6 mip levels, texture" + code + "\n");
    }
    // --mips all and no option both give the full six levels. 64 is accepted but is limited to the
    // six levels a 37 x 23 picture has.
    const std::pair<std::vector<std::string>, const char*> counts[] = {
        {{"--mips", "all"}, "6 mip levels"}, {{}, "6 mip levels"}, {{"--mips", "1"}, "1 mip level"},
        {{"--mips", "3"}, "3 mip levels"}, {{"--mips", "64"}, "6 mip levels"},
    };
    for (const auto& [options, levels] : counts) {
        std::vector<std::string> args = {"--force", "-o", "mips.dds", Fixture("readers/src/rgba.png")};
        // The options go before the fixed arguments.
        args.insert(args.begin(), options.begin(), options.end());
        run = RunTool(kConvert, args, folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
        run = RunTool(kInfo, {"mips.dds"}, folder.path());
        EXPECT_EQ(run.out, std::string("mips.dds: DDS, A8R8G8B8, 37 x 23, ") + levels + ", texture\n");
    }
    // PNG and BMP hold one level; --mips 1 is taken for them too.
    run = RunTool(kConvert, {"--mips", "1", "-o", "one.png", Fixture("readers/src/rgba.png")}, folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // -s scales to 64 x 32 first; --mips 3 then keeps 64x32, 32x16 and 16x8.
    run = RunTool(kConvert, {"--mips", "3", "-s", "64x32", "-o", "sized.dds", Fixture("readers/src/rgba.png")}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(kInfo, {"sized.dds"}, folder.path());
    EXPECT_EQ(run.out, "sized.dds: DDS, A8R8G8B8, 64 x 32, 3 mip levels, texture\n");
    // A flat picture stays flat at every level.
    const std::vector<std::uint32_t> flat(16 * 16, 0xFF336699u);
    ASSERT_EQ(test::WriteArgbPng(folder / "flat.png", 16, 16, flat), S_OK);
    run = RunTool(kConvert, {"-o", "flat.dds", "flat.png"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes dds = LoadFile(folder / "flat.dds");
    // Levels of 16, 8, 4, 2 and 1 pixels square hold 341 words. With the 128-byte header, the file
    // is 1492 bytes.
    ASSERT_EQ(dds.size(), 128u + 4 * (256 + 64 + 16 + 4 + 1));
    for (std::size_t i = 128; i < dds.size(); i += 4)
        ASSERT_EQ(dds[i] | dds[i + 1] << 8 | dds[i + 2] << 16 | static_cast<std::uint32_t>(dds[i + 3]) << 24,
                  0xFF336699u)
            << "byte " << i;
}

// Pairs each spelling given to -f with the canonical name the tool reports, in any letter case and
// through aliases such as bc1 or rgba16f.
TEST_F(ConvertTool, BlockFormatNamesInAnyCase) {
    // A PNG file holds none of them, so each name shows how it was read.
    ScratchFolder folder;
    const std::pair<const char*, const char*> names[] = {
        {"bc1", "DXT1"}, {"Bc2", "DXT3"}, {"BC3", "DXT5"}, {"bc4", "ATI1"}, {"ati1", "ATI1"}, {"BC5", "ATI2"},
        {"Ati2", "ATI2"}, {"bc4s", "BC4S"}, {"bc5s", "BC5S"}, {"bc6h", "BC6H"}, {"bc6", "BC6H"}, {"BC6S", "BC6S"},
        {"bc7", "BC7"}, {"dxt5", "DXT5"}, {"rgba16f", "A16B16G16R16F"}, {"BGR5A1", "A1R5G5B5"}, {"Rgb10A2", "A2B10G10R10"},
    };
    for (const auto& [name, shown] : names) {
        // -t png makes every one of these a usage error. Its message shows the name the spelling
        // resolved to.
        const RunResult run = RunTool(kConvert, {"-t", "png", "-f", name, Fixture("readers/src/rgb.png")}, folder.path());
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.err, std::string("quorvane-convert: a PNG file cannot hold ") + shown + " (try --help)\n")
            << name << ": " << run.err;
    }
    // --dx10 is checked against the output type like -f, and fails as a usage error.
    const RunResult run = RunTool(kConvert, {"-t", "png", "--dx10", Fixture("readers/src/rgb.png")}, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorvane-convert: --dx10 needs a DDS output (try --help)\n");
}

TEST_F(ConvertTool, ArraysSrgbAndTheExtendedHeader) {
    ScratchFolder folder;
    // Three sRGB elements of an 8 x 4 A8R8G8B8 texture with two levels, each
    // element's pixels of its own.
    std::vector<std::vector<std::uint8_t>> store;
    // Elements are chained through nextElement and each element's levels through nextLevel. store
    // keeps every pixel buffer the chain points into alive until the file is written.
    qv::DecodedImage array;
    qv::DecodedImage* element = &array;
    for (int e = 0; e < 3; ++e) {
        // Elements after the first are new images linked from the last one.
        if (e > 0) element = element->nextElement = new qv::DecodedImage;
        qv::DecodedImage* level = element;
        for (std::uint32_t width = 8, height = 4; width >= 4; width /= 2, height /= 2) {
            // Each element's first level is the element itself. Only the 4 x 2 level is a new
            // image, so each element gets two levels.
            if (level != element || width != 8) level = level->nextLevel = new qv::DecodedImage;
            store.emplace_back(width * height * 4);
            // The bytes follow i * 7 + e * 50, cut to 8 bits. So the same position holds different
            // values in each element. store[4] is element 2's first level.
            for (std::size_t i = 0; i < store.back().size(); ++i) store.back()[i] = static_cast<std::uint8_t>(i * 7 + e * 50);
            level->format = D3DFMT_A8R8G8B8;
            level->width = width;
            level->height = height;
            level->depth = 1;
            level->rowPitch = width * 4;
            level->pixels = store.back().data();
            level->srgb = true;
        }
    }
    ASSERT_EQ(qv::WriteImageToFile(array, qv::ImageFileFormat::Dds, (folder / "array.dds").c_str()), S_OK);
    const Bytes input = LoadFile(folder / "array.dds");

    // DDS to DDS keeps every element, level and the sRGB mark, byte for byte.
    RunResult run = RunTool(kConvert, {"-o", "copy.dds", "array.dds"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // With no change asked, the copy must equal the input, header included.
    EXPECT_EQ(LoadFile(folder / "copy.dds"), input);
    // Another format with an sRGB form keeps the mark; one without refuses
    // sRGB pixels unless they are made linear.
    run = RunTool(kConvert, {"-f", "X8R8G8B8", "-o", "x8.dds", "array.dds"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // R5G6B5 has no sRGB form, so the sRGB pixels are refused with status 1. --srgb-in is what
    // lets the second attempt through.
    run = RunTool(kConvert, {"-f", "R5G6B5", "-o", "r5.dds", "array.dds"}, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot mark R5G6B5 as sRGB"), std::string::npos) << run.err;
    run = RunTool(kConvert, {"--srgb-in", "-f", "R5G6B5", "-o", "r5.dds", "array.dds"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // A texture array into PNG fails with status 1 and creates no file.
    run = RunTool(kConvert, {"-o", "array.png", "array.dds"}, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("a texture array needs a DDS output"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(folder / "array.png"));
    // --dx10 where the format has a DXGI number; R8G8B8 has none and keeps the
    // legacy header.
    run = RunTool(kConvert, {"--dx10", "-f", "a8r8g8b8", "-o", "dx10.dds", Fixture("readers/src/rgba.png")}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(kConvert, {"--dx10", "-f", "R8G8B8", "-o", "legacy.dds", Fixture("readers/src/rgb.png")}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The BC7 file of another tool: its one level's blocks copied as they
    // are, the rest of the new chain made from them.
    run = RunTool(kConvert, {"-o", "bc7.dds", Fixture("readers/dds/bc7_dx10.dds")}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes bc7 = LoadFile(Fixture("readers/dds/bc7_dx10.dds"));
    const Bytes kept = LoadFile(folder / "bc7.dds");
    ASSERT_GT(kept.size(), bc7.size());
    // The first 148 bytes (magic, header and extended header) differ, because the level count
    // changes. From there on, the source's blocks must appear unchanged at the start of the
    // output.
    EXPECT_TRUE(std::equal(bc7.begin() + 148, bc7.end(), kept.begin() + 148)) << "the blocks are copied";

    run = RunTool(kInfo, {"x8.dds", "r5.dds", "dx10.dds", "legacy.dds", "bc7.dds"}, folder.path());
    EXPECT_EQ(run.out, "x8.dds: DDS, X8R8G8B8, 8 x 4, 2 mip levels, texture array of 3, sRGB, DXGI format 93\n"
                       "r5.dds: DDS, R5G6B5, 8 x 4, 2 mip levels, texture array of 3, DXGI format 85\n"
                       "dx10.dds: DDS, A8R8G8B8, 37 x 23, 6 mip levels, texture, DXGI format 87\n"
                       "legacy.dds: DDS, R8G8B8, 37 x 23, 6 mip levels, texture\n"
                       "bc7.dds: DDS, BC7, 37 x 23, 6 mip levels, texture, DXGI format 98\n");
    // Element 2 of the X8R8G8B8 copy has element 2's colours.
    const Bytes x8 = LoadFile(folder / "x8.dds");
    // One element is its 8 x 4 and 4 x 2 levels, 40 pixels of 4 bytes or 160 bytes. Element 2
    // therefore starts at 148 + 320 = 468, and the file ends at 628.
    const std::size_t elementBytes = (8 * 4 + 4 * 2) * 4;
    const std::size_t third = 148 + 2 * elementBytes;
    ASSERT_EQ(x8.size(), 148 + 3 * elementBytes);
    // Only blue, green and red are compared with element 2's first level. The fourth byte is the X
    // channel.
    for (std::size_t i = 0; i < 8 * 4 * 4; i += 4)
        EXPECT_EQ(std::vector<std::uint8_t>(x8.begin() + third + i, x8.begin() + third + i + 3),
                  std::vector<std::uint8_t>(store[4].begin() + i, store[4].begin() + i + 3))
            << "pixel " << i / 4;
}

// The block formats that came with the extended header, written where each
// belongs (ATI1 and ATI2 with their FourCCs, the rest with DXGI numbers),
// and read back near the picture in the channels each keeps: BC4 red, BC5
// red and green, BC6H colour, BC7 all four. The signed ones take pictures of
// signed values, so only their headers are checked here.
TEST_F(ConvertTool, BlockFormatsOfTheExtendedHeader) {
    ScratchFolder folder;
    const std::string soft = Fixture("readers/src/rgba.png");
    const std::vector<std::uint32_t> original = Pixels(soft);
    // For each format: the name passed to -f, the info line expected after the size prefix, and a
    // mask of the bytes to compare (0 meaning the header only).
    struct Case {
        const char* name;
        const char* info;       // what quorvane-info says after the size
        std::uint32_t compared; // mask of the A8R8G8B8 bytes compared
    } cases[] = {
        {"ATI1", "ATI1, 37 x 23, 6 mip levels, texture, FourCC ATI1", 0x00FF0000},
        {"ATI2", "ATI2, 37 x 23, 6 mip levels, texture, FourCC ATI2", 0x00FFFF00},
        {"BC4S", "BC4S, 37 x 23, 6 mip levels, texture, DXGI format 81", 0},
        {"BC5S", "BC5S, 37 x 23, 6 mip levels, texture, DXGI format 84", 0},
        {"BC6H", "BC6H, 37 x 23, 6 mip levels, texture, DXGI format 95", 0x00FFFFFF},
        {"BC6S", "BC6S, 37 x 23, 6 mip levels, texture, DXGI format 96", 0},
        {"BC7", "BC7, 37 x 23, 6 mip levels, texture, DXGI format 98", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = RunTool(kConvert, {"--force", "-f", c.name, "-o", "out.dds", soft}, folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
        run = RunTool(kInfo, {"out.dds"}, folder.path());
        EXPECT_EQ(run.out, std::string("out.dds: DDS, ") + c.info + "\n");
        // The signed formats stop after their header check.
        if (c.compared == 0) continue;
        const std::vector<std::uint32_t> decoded = Pixels(folder / "out.dds");
        ASSERT_EQ(decoded.size(), original.size());
        double sum = 0.0;
        int count = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                // Bytes outside the mask are skipped. The mean is taken over the kept channels
                // only, so for ATI1 it counts one byte per pixel, and for BC7 four.
                if (((c.compared >> shift) & 0xFF) == 0) continue;
                sum += std::abs(static_cast<int>((decoded[i] >> shift) & 0xFF) -
                                static_cast<int>((original[i] >> shift) & 0xFF));
                ++count;
            }
        // As for DXT: near on average (a channel read from the wrong place
        // is off by far more); the encoders' quality is measured elsewhere.
        EXPECT_LE(sum / count, 12.0) << "mean difference in the kept channels";
    }
    // sRGB pixels in BC7 carry its sRGB number.
    RunResult run = RunTool(kConvert, {"--srgb-out", "-f", "bc7", "-o", "srgb.dds", soft}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(kInfo, {"srgb.dds"}, folder.path());
    EXPECT_EQ(run.out, "srgb.dds: DDS, BC7, 37 x 23, 6 mip levels, texture, sRGB, DXGI format 99\n");
}

TEST_F(ConvertTool, DxtOutputsWithMipChains) {
    ScratchFolder folder;
    // DXT1 holds one bit of alpha, so it gets the opaque picture; DXT5 the
    // one with soft alpha.
    const std::string opaque = Fixture("readers/src/rgb.png");
    const std::string soft = Fixture("readers/src/rgba.png");
    // --mips 1 keeps one level, and quorvane-info confirms the FourCC DXT1 header.
    RunResult run = RunTool(kConvert, {"-f", "DXT1", "--mips", "1", "-o", "a.dds", opaque}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(kInfo, {"a.dds"}, folder.path());
    EXPECT_EQ(run.out, "a.dds: DDS, DXT1, 37 x 23, 1 mip level, texture, FourCC DXT1\n");
    // Block compression keeps colours near on average; single pixels of a
    // block with more than four colours may be far off.
    ExpectMeanNear(Pixels(folder / "a.dds"), Pixels(opaque), 12.0, "DXT1 against the picture");
    // DXT5 with --mips all gets the full six levels. Only the first level is compared against the
    // picture.
    run = RunTool(kConvert, {"-f", "DXT5", "--mips", "all", "-o", "b.dds", soft}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(kInfo, {"b.dds"}, folder.path());
    EXPECT_EQ(run.out, "b.dds: DDS, DXT5, 37 x 23, 6 mip levels, texture, FourCC DXT5\n");
    ExpectMeanNear(Pixels(folder / "b.dds"), Pixels(soft), 12.0, "DXT5 against the picture");
}

}  // namespace
}  // namespace qv::tools

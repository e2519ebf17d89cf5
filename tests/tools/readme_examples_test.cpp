// The README's examples of the tools, read from the README and run as
// written, and its example of the writer API (a copy: keep it in step).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "quorvane/quorvane.h"
#include "surface/surface_test_util.h"
#include "tools/tool_runner.h"

namespace qv::tools {
namespace {

using test::Bytes;
using test::Entries;
using test::Fixture;
using test::LoadFile;
using test::RunResult;
using test::RunTool;
using test::SaveFile;
using test::ScratchFolder;

std::string ToolFolder() {
    const std::string convert = QV_CONVERT_TOOL;
    return convert.substr(0, convert.find_last_of('/'));
}

std::string InfoFolder() {
    const std::string info = QV_INFO_TOOL;
    return info.substr(0, info.find_last_of('/'));
}

// Runs one shell line in `folder` with both tools on the PATH.
RunResult Shell(const std::string& line, const std::string& folder) {
    return RunTool("/bin/sh", {"-c", "PATH='" + ToolFolder() + ":" + InfoFolder() + "':$PATH; " + line}, folder);
}

// The shell lines of the README's "Converting and inspecting pictures"
// section: each command with the "# " lines after it, which are what it
// prints (standard output and error together).
struct Example {
    std::string command;
    std::string printed;
    bool shown = false;  // the README shows what it prints
};

std::vector<Example> ReadmeExamplesOfTheTools() {
    const Bytes bytes = LoadFile(QV_README);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t begin = text.find("\n## Converting and inspecting pictures\n");
    const std::size_t end = text.find("\n## ", begin + 1);
    std::vector<Example> examples;
    if (begin == std::string::npos) return examples;
    const std::string section = text.substr(begin, end - begin);
    bool inBlock = false;
    std::size_t at = 0;
    while (at < section.size()) {
        std::size_t next = section.find('\n', at);
        if (next == std::string::npos) next = section.size();
        const std::string line = section.substr(at, next - at);
        at = next + 1;
        if (line.rfind("```", 0) == 0) {
            inBlock = line == "```sh";
            continue;
        }
        if (!inBlock || line.empty()) continue;
        if (line.rfind("# ", 0) == 0 && !examples.empty()) {
            examples.back().printed += line.substr(2) + "\n";
            examples.back().shown = true;
        } else {
            examples.push_back({line, {}, false});
        }
    }
    return examples;
}

// A flat picture of `colour` (A8R8G8B8) written as a PNG file.
void WriteFlatPng(const std::string& path, std::uint32_t side, std::uint32_t colour) {
    ASSERT_EQ(test::WriteArgbPng(path, side, side, std::vector<std::uint32_t>(std::size_t{side} * side, colour)), S_OK);
}

class ReadmeExamples : public test::DeviceTest {};

TEST_F(ReadmeExamples, ToolCommandsRunAndPrintWhatTheReadmeShows) {
    ScratchFolder folder;
    SaveFile(folder / "grass.png", LoadFile(Fixture("readers/src/rgb.png")));
    SaveFile(folder / "leaf.png", LoadFile(Fixture("readers/src/rgba.png")));
    SaveFile(folder / "logo.tga", LoadFile(Fixture("readers/tga/argb32_rle.tga")));
    ::mkdir((folder / "photos").c_str(), 0777);
    SaveFile(folder / "photos/beach.jpg", LoadFile(Fixture("readers/jpeg/colour.jpg")));
    SaveFile(folder / "photos/hill.jpg", LoadFile(Fixture("readers/jpeg/grey.jpg")));
    Bytes cut = LoadFile(Fixture("readers/src/rgb.png"));
    cut.resize(cut.size() / 2);
    SaveFile(folder / "cut.png", cut);
    // A tilted normal map and six sky faces.
    WriteFlatPng(folder / "rock_n.png", 64, 0xFFCC80E6u);
    const char* const faces[] = {"px", "nx", "py", "ny", "pz", "nz"};
    for (int i = 0; i < 6; ++i)
        WriteFlatPng(folder / (std::string("sky_") + faces[i] + ".png"), 32, 0xFF000000u | (0x2A1B0Cu * (i + 1)));

    const std::vector<Example> examples = ReadmeExamplesOfTheTools();
    ASSERT_GE(examples.size(), 10u) << "the README's examples were not found";
    for (const Example& example : examples) {
        const RunResult run = Shell(example.command + " 2>&1", folder.path());
        if (example.shown) {
            EXPECT_EQ(run.out, example.printed) << example.command;
        } else {
            EXPECT_EQ(run.status, 0) << example.command << "\n" << run.out;
        }
    }
    EXPECT_EQ(Entries(folder / "png"), (std::vector<std::string>{"beach.png", "hill.png"}));
}

TEST(ReadmeExamplesApi, WriterExampleRuns) {
    ScratchFolder folder;
    const std::string png = folder / "blue.png";

    // --- from the README ---
    std::vector<std::uint32_t> pixels(64 * 64, 0xFF3366CCu);  // A8R8G8B8
    qv::DecodedImage picture;
    picture.format = D3DFMT_A8R8G8B8;
    picture.width = 64;
    picture.height = 64;
    picture.depth = 1;
    picture.rowPitch = 64 * 4;
    picture.pixels = pixels.data();  // not owned: ownsPixels stays false
    HRESULT hr = qv::WriteImageToFile(picture, qv::ImageFileFormat::Png, png.c_str());
    std::vector<std::uint8_t> dds;
    if (SUCCEEDED(hr)) hr = qv::WriteImageToMemory(picture, qv::ImageFileFormat::Dds, &dds);
    // --- end ---

    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(dds.size(), 128u + 64 * 64 * 4);
    qv::ImageInfo info{};
    qv::DecodedImage read;
    const Bytes file = LoadFile(png);
    ASSERT_EQ(qv::DecodeImageFile(&read, file.data(), static_cast<std::uint32_t>(file.size()), &info, true), S_OK);
    EXPECT_EQ(info.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(static_cast<const std::uint32_t*>(read.pixels)[64 * 64 - 1], 0xFF3366CCu);
}

}  // namespace
}  // namespace qv::tools

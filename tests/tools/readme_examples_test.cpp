// The README's examples of the tools and of the writer API, run as written.
// Keep them in step with the README's "Converting and inspecting pictures"
// section.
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

class ReadmeExamples : public test::DeviceTest {};

TEST_F(ReadmeExamples, ToolCommandsRun) {
    ScratchFolder folder;
    SaveFile(folder / "grass.png", LoadFile(Fixture("readers/src/rgb.png")));
    SaveFile(folder / "logo.tga", LoadFile(Fixture("readers/tga/argb32_rle.tga")));
    ::mkdir((folder / "photos").c_str(), 0777);
    SaveFile(folder / "photos/beach.jpg", LoadFile(Fixture("readers/jpeg/colour.jpg")));
    SaveFile(folder / "photos/hill.jpg", LoadFile(Fixture("readers/jpeg/grey.jpg")));

    RunResult run = Shell("quorvane-convert -t png -j 4 -o png/ photos/*.jpg", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Entries(folder / "png"), (std::vector<std::string>{"beach.png", "hill.png"}));
    run = Shell("quorvane-convert -f R5G6B5 -o grass565.dds grass.png", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    run = Shell("quorvane-info grass.png grass565.dds png/*.png", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "grass.png: PNG, X8R8G8B8, 37 x 23, 1 mip level, texture\n"
              "grass565.dds: DDS, R5G6B5, 37 x 23, 1 mip level, texture\n"
              "png/beach.png: PNG, X8R8G8B8, 37 x 23, 1 mip level, texture\n"
              "png/hill.png: PNG, L8, 37 x 23, 1 mip level, texture\n");
    run = Shell("quorvane-convert -f bc7 -o grass7.dds grass.png", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    run = Shell("quorvane-convert --dx10 -f a8r8g8b8 -o grass_dx10.dds grass.png", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    run = Shell("quorvane-info grass7.dds grass_dx10.dds", folder.path());
    EXPECT_EQ(run.out, "grass7.dds: DDS, BC7, 37 x 23, 1 mip level, texture, DXGI format 98\n"
                       "grass_dx10.dds: DDS, A8R8G8B8, 37 x 23, 1 mip level, texture, DXGI format 87\n");

    run = Shell("quorvane-convert -s 256x256 --filter box -f A8R8G8B8 -o icon.bmp logo.tga", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    run = Shell("quorvane-convert -f DXT1 --mips all -o grass.dds grass.png", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    run = Shell("quorvane-info grass.dds", folder.path());
    EXPECT_EQ(run.out, "grass.dds: DDS, DXT1, 37 x 23, 6 mip levels, texture\n");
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

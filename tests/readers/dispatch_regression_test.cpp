// The readers through the dispatch: recognition by content, rejections that
// leave the record and the description untouched, and the replay of the
// hostile inputs and of every input that ever crashed a fuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quorvane/image/load_error.h"
#include "readers/reader_test_support.h"

namespace qv {
namespace {

using test::ByteWriter;
using test::Bytes;
using test::ReadFixture;

TEST(ReaderDispatch, EachFormatIsRecognisedByContent) {
    struct Case {
        const char* file;
        qv::ImageFileFormat fileFormat;
        D3DFORMAT format;  // as ImageInfo shows it
        std::uint32_t mipLevels;
        D3DRESOURCETYPE type;
    } cases[] = {
        {"bmp/rgb24.bmp", qv::ImageFileFormat::Bmp, D3DFMT_R8G8B8, 1, D3DRTYPE_TEXTURE},
        {"jpeg/colour.jpg", qv::ImageFileFormat::Jpg, D3DFMT_X8R8G8B8, 1, D3DRTYPE_TEXTURE},
        {"tga/argb32_rle.tga", qv::ImageFileFormat::Tga, D3DFMT_A8R8G8B8, 1, D3DRTYPE_TEXTURE},
        {"dds/cube_dxt1.dds", qv::ImageFileFormat::Dds, D3DFMT_DXT1, 6, D3DRTYPE_CUBETEXTURE},
        {"ppm/rgb_p3.ppm", qv::ImageFileFormat::Ppm, D3DFMT_X8R8G8B8, 1, D3DRTYPE_TEXTURE},
        {"hdr/rgb_rle.hdr", qv::ImageFileFormat::Hdr, D3DFMT_A32B32G32R32F, 1, D3DRTYPE_TEXTURE},
        {"pfm/grey.pfm", qv::ImageFileFormat::Pfm, D3DFMT_A32B32G32R32F, 1, D3DRTYPE_TEXTURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadFixture(c.file);
        qv::DecodedImage image;
        qv::ImageInfo info{};
        ASSERT_EQ(qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), &info, true), S_OK);
        EXPECT_EQ(info.fileFormat, c.fileFormat);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.mipLevels, c.mipLevels);
        EXPECT_EQ(info.resourceType, c.type);
        EXPECT_EQ(info.width, c.fileFormat == qv::ImageFileFormat::Dds && c.mipLevels == 6 ? 32u : 37u);
    }

    // The same DIB with and without the "BM" file header.
    const Bytes bmp = ReadFixture("bmp/pal8.bmp");
    const Bytes dib(bmp.begin() + 14, bmp.end());
    for (const auto& [bytes, code] : {std::pair{&bmp, qv::ImageFileFormat::Bmp}, std::pair{&dib, qv::ImageFileFormat::Dib}}) {
        qv::DecodedImage image;
        qv::ImageInfo info{};
        ASSERT_EQ(qv::DecodeImageFile(&image, bytes->data(), static_cast<std::uint32_t>(bytes->size()), &info, true), S_OK);
        EXPECT_EQ(info.fileFormat, code);
        EXPECT_EQ(info.format, D3DFMT_P8);
        EXPECT_NE(image.palette, nullptr);
    }
}

TEST(ReaderDispatch, RejectedFilesLeaveTheRecordEmpty) {
    Bytes bitfields40 = ReadFixture("bmp/rgb24.bmp");
    bitfields40[14 + 16] = 3;  // BI_BITFIELDS behind a 40-byte header
    struct Case {
        const char* name;
        Bytes file;
        bool describedWithoutPixels;  // the header alone is sound
    } cases[] = {
        {"bitfields behind a 40-byte header", bitfields40, false},
        {"CMYK JPEG", ReadFixture("jpeg/cmyk.jpg"), false},
        {"cut-off JPEG", ReadFixture("jpeg/colour_cut.jpg"), true},
        {"binary PPM of maximum 1000", ReadFixture("ppm/rgb_p6_max1000.ppm"), false},
        {"text", ByteWriter().Text("just some text, no picture\n").bytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& file = c.file;
        for (bool decode : {true, false}) {
            if (!decode && c.describedWithoutPixels) continue;
            qv::DecodedImage image;
            qv::ImageInfo info{};
            info.width = 1234;
            EXPECT_EQ(qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), &info, decode),
                      qv::QVERR_INVALIDDATA);
            EXPECT_EQ(info.width, 1234u) << "the description is written on success only";
            EXPECT_EQ(image.pixels, nullptr);
            EXPECT_EQ(image.palette, nullptr);
            EXPECT_EQ(image.nextLevel, nullptr);
            EXPECT_EQ(image.nextFace, nullptr);
            EXPECT_FALSE(image.ownsPixels);
            EXPECT_FALSE(image.ownsPalette);
        }
    }
}

// The answers kept for the hostile inputs and the fuzzers' findings.
struct ReplayAnswer {
    std::string file;  // under the tests' data folder
    HRESULT hr;
    qv::LoadErrorCause cause;
    qv::ImageFileFormat reader;
};

bool ParseCause(const std::string& name, qv::LoadErrorCause* cause) {
    using Cause = qv::LoadErrorCause;
    static const std::pair<const char*, Cause> kNames[] = {
        {"ok", Cause::None},          {"Truncated", Cause::Truncated},
        {"BadHeader", Cause::BadHeader}, {"UnsupportedVariant", Cause::UnsupportedVariant},
        {"TooLarge", Cause::TooLarge},  {"CorruptData", Cause::CorruptData},
        {"UnknownFormat", Cause::UnknownFormat},
    };
    for (const auto& [text, value] : kNames)
        if (name == text) {
            *cause = value;
            return true;
        }
    return false;
}

// Reader names as the list spells them, in the order of the format codes.
bool ParseReader(const std::string& name, qv::ImageFileFormat* reader) {
    static const char* const kNames[] = {"Bmp", "Jpg", "Tga", "Png", "Dds", "Ppm", "Dib", "Hdr", "Pfm"};
    for (std::uint32_t code = 0; code < std::size(kNames); ++code)
        if (name == kNames[code]) {
            *reader = static_cast<qv::ImageFileFormat>(code);
            return true;
        }
    return false;
}

std::vector<ReplayAnswer> ReadReplayAnswers(const std::filesystem::path& manifest) {
    std::vector<ReplayAnswer> answers;
    std::ifstream in(manifest);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, cause, reader;
        fields >> file >> cause >> reader;
        ReplayAnswer answer{file, S_OK, qv::LoadErrorCause::None, qv::ImageFileFormat::Bmp};
        EXPECT_TRUE(ParseCause(cause, &answer.cause)) << line;
        EXPECT_TRUE(ParseReader(reader, &answer.reader)) << line;
        answer.hr = answer.cause == qv::LoadErrorCause::None ? S_OK : qv::QVERR_INVALIDDATA;
        answers.push_back(answer);
    }
    return answers;
}

// Every input built to break a reader, and every input that ever crashed,
// leaked or tripped a sanitizer in a fuzzer, is replayed with the answer it
// must get (a description without pixels may accept it). A kept input without
// an answer, or an empty list, fails.
TEST(ReaderDispatch, ReplaysHostileInputsAndFuzzerFindings) {
    const std::filesystem::path data = std::filesystem::path(QV_TEST_DATA_DIR);
    const std::vector<ReplayAnswer> answers = ReadReplayAnswers(data / "readers" / "replay_answers.txt");
    ASSERT_FALSE(answers.empty()) << "no inputs to replay";

    std::set<std::string> answered;
    for (const ReplayAnswer& a : answers) answered.insert(a.file);
    for (const char* folder : {"readers/hostile", "readers/crashes", "image/png_findings"}) {
        for (const auto& entry : std::filesystem::directory_iterator(data / folder)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || name[0] == '.' || entry.path().extension() == ".py") continue;
            EXPECT_TRUE(answered.count(std::string(folder) + "/" + name)) << folder << "/" << name << " has no answer";
        }
    }

    for (const ReplayAnswer& a : answers) {
        SCOPED_TRACE(a.file);
        const Bytes file = ReadFixture("../" + a.file);
        ASSERT_FALSE(file.empty());
        {
            qv::DecodedImage image;
            qv::ImageInfo info{};
            EXPECT_EQ(qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), &info, true),
                      a.hr);
            const qv::LoadError error = qv::GetLastLoadError();
            EXPECT_EQ(error.cause, a.cause);
            if (a.hr == S_OK) {
                EXPECT_EQ(info.fileFormat, a.reader);
            } else {
                EXPECT_TRUE(error.hasReader);
                EXPECT_EQ(error.reader, a.reader);
            }
        }
        // A description reads headers only: it may accept what the pixels
        // would refuse, but never gives another answer.
        qv::DecodedImage image;
        const HRESULT described =
            qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, false);
        EXPECT_TRUE(described == S_OK || described == a.hr);
        if (FAILED(described)) {
            EXPECT_EQ(qv::GetLastLoadError().cause, a.cause);
        }
    }
}

}  // namespace
}  // namespace qv

// The reader dispatch: arguments, the release of what failing readers leave,
// the description record and the numeric locale around the readers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvane/image/decoded_image.h"
#include "quorvane/pixel/pixel_format.h"
#include "threading/comma_locale.h"
#include "support/prerequisite.h"

namespace qv {
namespace {

// Tests DecodeImageFile and the DecodedImage record it fills. The cases cover refused arguments,
// calls that ask for nothing, the ImageInfo reported next to the record's own format, and the
// release of chained level and face records. They also check that the process's numeric locale is
// the same after a decode, successful or not, as before it. ReadFile and Fixture load the PNG
// fixtures from the test data folder. CommaLocale puts a comma-decimal LC_NUMERIC locale in force
// in SetUp and restores the saved name in TearDown, so a test that switches locales must switch
// back to comma_ before it ends.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream iterators read the whole file; a file that cannot be opened gives an empty
    // vector, not an error, so callers only see the problem as a refusal from the decoder.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Fixture(const char* name) {
    // QV_TEST_DATA_DIR is a macro, so the folder is fixed when this file is compiled.
    return ReadFile(std::string(QV_TEST_DATA_DIR) + "/image/png/" + name);
}

TEST(DecodeImageFile, RefusesMissingData) {
    const std::uint8_t byte = 0;
    DecodedImage image;
    qv::ImageInfo info{};
    // A size of zero is refused even with a valid pointer, and a null pointer is refused even with
    // a nonzero size; both give D3DERR_INVALIDCALL.
    EXPECT_EQ(qv::DecodeImageFile(&image, &byte, 0, &info, true), D3DERR_INVALIDCALL);
    EXPECT_EQ(qv::DecodeImageFile(&image, nullptr, 10, &info, true), D3DERR_INVALIDCALL);
}

TEST(DecodeImageFile, NothingAskedNothingDone) {
    const std::vector<std::uint8_t> file = Fixture("rgb8.png");
    DecodedImage image;
    // With no info to fill and decoding off there is nothing to do, so the call succeeds and the
    // record keeps its empty default state: no format, no pixels, no width.
    ASSERT_EQ(qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, false), S_OK);
    EXPECT_EQ(image.format, D3DFMT_UNKNOWN);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0u);
    EXPECT_FALSE(image.decodePixels);
}

TEST(DecodeImageFile, DescribesTheFirstRecordAndSetsSourceBoxes) {
    const std::vector<std::uint8_t> file = Fixture("greyalpha16.png");
    // Run with decoding on and off: the format, the description and the source box must be the
    // same both times, and only the pixel pointer depends on the flag.
    for (bool decode : {true, false}) {
        DecodedImage image;
        qv::ImageInfo info{};
        ASSERT_EQ(qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), &info, decode),
                  S_OK);
        // The record keeps its 16-bit grey-alpha format, while info reports the nearest external
        // format, A8L8, as ClosestExternalFormat maps it.
        EXPECT_EQ(image.format, qv::FMT_A16L16);
        EXPECT_EQ(info.format, D3DFMT_A8L8);
        EXPECT_EQ(info.width, 7u);
        EXPECT_EQ(info.height, 5u);
        EXPECT_EQ(info.depth, 1u);
        EXPECT_EQ(info.mipLevels, 1u);
        EXPECT_EQ(info.resourceType, D3DRTYPE_TEXTURE);
        EXPECT_EQ(info.fileFormat, qv::ImageFileFormat::Png);
        // The source box spans the whole 7 x 5 picture, one slice deep.
        EXPECT_EQ(image.sourceBox.right, 7u);
        EXPECT_EQ(image.sourceBox.bottom, 5u);
        EXPECT_EQ(image.sourceBox.back, 1u);
        EXPECT_EQ(image.pixels != nullptr, decode);
    }
}

TEST(DecodeImageFile, ClosestExternalFormat) {
    // Internal 16-bit formats map to their 8-bit external counterparts; formats that already are
    // external, compressed or 16-bit, pass through unchanged.
    EXPECT_EQ(qv::ClosestExternalFormat(qv::FMT_A16L16), D3DFMT_A8L8);
    EXPECT_EQ(qv::ClosestExternalFormat(qv::FMT_R16G16B16), D3DFMT_R8G8B8);
    EXPECT_EQ(qv::ClosestExternalFormat(D3DFMT_DXT1), D3DFMT_DXT1);
    EXPECT_EQ(qv::ClosestExternalFormat(D3DFMT_A16B16G16R16), D3DFMT_A16B16G16R16);
}

TEST(DecodedImage, ReleaseFreesLevelAndFaceChains) {
    // Two faces of three levels each, every record owning its memory; the
    // leak checker sees anything left behind.
    DecodedImage image;
    // Builds face 0 and face 1 linked by nextFace, each the head of a chain of three records
    // linked by nextLevel: six records, each owning 64 bytes.
    DecodedImage* face = &image;
    for (int f = 0; f < 2; ++f) {
        DecodedImage* level = face;
        for (int l = 0; l < 3; ++l) {
            level->pixels = new std::uint8_t[64];
            level->ownsPixels = true;
            // Only the first two levels get a successor, so each level chain ends with a null
            // nextLevel.
            if (l < 2) level = level->nextLevel = new DecodedImage;
        }
        if (f == 0) face = face->nextFace = new DecodedImage;
    }
    image.palette = new PALETTEENTRY[256];
    image.ownsPalette = true;
    // Release must walk both chains and free the palette, leaving the head with no pixels, palette
    // or links and with ownsPixels cleared.
    image.Release();
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(image.nextLevel, nullptr);
    EXPECT_EQ(image.nextFace, nullptr);
    EXPECT_FALSE(image.ownsPixels);

    // Memory the record does not own stays with its owner.
    std::uint8_t borrowed[4] = {1, 2, 3, 4};
    // The first Release cleared ownsPixels, so this pointer counts as borrowed and the second
    // Release must leave the bytes alone.
    image.pixels = borrowed;
    image.Release();
    EXPECT_EQ(borrowed[3], 4);
}

// Runs the test body under a numeric locale whose decimal separator is a
// comma, and puts the locale the process had back afterwards.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        // The name is copied into a string because setlocale may overwrite the text it returns on
        // a later call; a null result falls back to "C".
        saved_ = current != nullptr ? current : "C";
        comma_ = test::UseCommaNumericLocale();
        // An empty name means no comma locale could be put in force, and QV_REQUIRE reports that
        // with the given reason instead of running the test under the wrong locale.
        QV_REQUIRE(!comma_.empty(), "a comma-decimal locale (none is available and none could be generated)");
    }
    // Restoring by name leaves the process with the locale it had before SetUp, even when a test
    // switched to "C" along the way.
    void TearDown() override { std::setlocale(LC_NUMERIC, saved_.c_str()); }

    void ExpectCommaLocaleInForce() {
        // Checks both the locale name and the decimal point it gives, so a reader that switches
        // locales and does not switch back is caught either way.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), comma_.c_str());
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    }

    std::string saved_;
    std::string comma_;
};

TEST_F(CommaLocale, RestoredAfterSuccessAndFailure) {
    const std::vector<std::uint8_t> png = Fixture("rgb8.png");
    DecodedImage image;
    ASSERT_EQ(qv::DecodeImageFile(&image, png.data(), static_cast<std::uint32_t>(png.size()), nullptr, true), S_OK);
    // A successful decode must leave the comma locale in force.
    ExpectCommaLocaleInForce();

    const char text[] = "not a picture";
    DecodedImage nothing;
    // The text is not a picture, so it is refused as invalid data, and the locale must be restored
    // on this failing path too; sizeof text - 1 leaves out the closing zero.
    ASSERT_EQ(qv::DecodeImageFile(&nothing, text, sizeof text - 1, nullptr, true), qv::QVERR_INVALIDDATA);
    ExpectCommaLocaleInForce();
}

TEST_F(CommaLocale, DecimalNumbersInFilesReadAsUnderC) {
    // A PFM whose scale is written with a decimal point, and an HDR with an
    // exposure: whatever the readers make of them, they must make the same
    // under the comma locale as under "C".
    std::string pfm = "PF\n2 1\n-0.5\n";
    // Six floats, three channels for each of the 2 x 1 pixels the PFM header names, appended in
    // the machine's byte order.
    const float samples[6] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    pfm.append(reinterpret_cast<const char*>(samples), sizeof samples);
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=0.5\n\n-Y 1 +X 2\n";
    // Eight raw bytes of pixel data follow the header; only agreement between the two locales is
    // checked, not what the reader makes of them.
    hdr.append("\x80\x80\x80\x81\x80\x80\x80\x81", 8);

    for (const std::string* file : {&pfm, &hdr}) {
        // Copies rowPitch * height bytes before the lambda returns, so the comparison does not
        // depend on the record outliving the call.
        auto decode = [&](std::vector<std::uint8_t>* pixels, qv::ImageInfo* info) {
            DecodedImage image;
            const HRESULT hr = qv::DecodeImageFile(&image, file->data(), static_cast<std::uint32_t>(file->size()),
                                                   info, true);
            if (SUCCEEDED(hr) && image.pixels != nullptr) {
                const auto* p = static_cast<const std::uint8_t*>(image.pixels);
                pixels->assign(p, p + std::size_t{image.rowPitch} * image.height);
            }
            return hr;
        };
        std::vector<std::uint8_t> withComma, withC;
        qv::ImageInfo infoComma{}, infoC{};
        const HRESULT hrComma = decode(&withComma, &infoComma);
        ExpectCommaLocaleInForce();
        // Decodes again under "C" and then puts the comma locale back, so the next pass and
        // TearDown start from it.
        std::setlocale(LC_NUMERIC, "C");
        const HRESULT hrC = decode(&withC, &infoC);
        std::setlocale(LC_NUMERIC, comma_.c_str());
        // The result, the pixel bytes and the format must all agree; a failed decode leaves both
        // byte vectors empty, so two failures also compare equal.
        EXPECT_EQ(hrComma, hrC);
        EXPECT_EQ(withComma, withC);
        EXPECT_EQ(infoComma.format, infoC.format);
    }
}

}  // namespace
}  // namespace qv

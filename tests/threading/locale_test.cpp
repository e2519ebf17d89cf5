// Decimal numbers in file headers are read with a decimal point whatever
// locale the process or the calling thread has, and loading leaves both
// locales as they were.
#include <gtest/gtest.h>

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "image/decimal_parse.h"
#include "quorvane/image/decoded_image.h"
#include "threading/comma_locale.h"
#include "support/prerequisite.h"

namespace qv {
namespace {

struct ParseCase {
    const char* text;
    bool accepted;
    float value;
};

constexpr float kInf = std::numeric_limits<float>::infinity();

// What a header line may hold, and what it must not.
const ParseCase kParseCases[] = {
    {"0.5", true, 0.5f},
    {"  -1.25\t", true, -1.25f},
    {"-0.5\r", true, -0.5f},  // a carriage return before the line feed is a blank
    {"2", true, 2.0f},
    {"+.75", true, 0.75f},
    {"1.5e2", true, 150.0f},
    {"0x1p-2", true, 0.25f},
    {"inf", true, kInf},
    {"1e99", true, kInf},  // beyond float range: infinity, as a formatted scan gives
    {"0,5", false, 0.0f},  // a decimal comma is not a decimal point in a file
    {"1.5 words", false, 0.0f},
    {"1.5.5", false, 0.0f},
    {"--1", false, 0.0f},
    {"", false, 0.0f},
    {"   ", false, 0.0f},
    {"exposure", false, 0.0f},
};

void ExpectParsesAsInFiles() {
    for (const ParseCase& c : kParseCases) {
        float value = -7.0f;
        EXPECT_EQ(qv::ParseDecimalLine(c.text, &value), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(value, c.accepted ? c.value : -7.0f) << '"' << c.text << '"';
    }
}

std::string FormatHalf() {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    return text;
}

// A 1 x 1 HDR picture, pixel (128, 64, 32, 129), exposure 0.5: twice
// (1.00390625, 0.50390625, 0.25390625).
std::string HdrWithExposure() {
    std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=0.5\n\n-Y 1 +X 1\n";
    file.append("\x80\x40\x20\x81", 4);
    return file;
}

// A 1 x 1 colour PFM whose scale -0.5 says little-endian floats.
std::string PfmWithScale() {
    std::string file = "PF\n1 1\n-0.5\n";
    const float rgb[3] = {0.25f, 0.5f, 1.0f};
    file.append(reinterpret_cast<const char*>(rgb), sizeof rgb);
    return file;
}

// Decodes `file` and returns its first pixel's four floats; empty on failure.
std::vector<float> FirstPixel(const std::string& file) {
    qv::DecodedImage image;
    if (FAILED(qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, true)) ||
        image.format != D3DFMT_A32B32G32R32F || image.pixels == nullptr)
        return {};
    const auto* p = static_cast<const float*>(image.pixels);
    return {p[0], p[1], p[2], p[3]};
}

void ExpectHeaderNumbersRead() {
    EXPECT_EQ(FirstPixel(HdrWithExposure()), (std::vector<float>{2.0078125f, 1.0078125f, 0.5078125f, 1.0f}));
    EXPECT_EQ(FirstPixel(PfmWithScale()), (std::vector<float>{0.25f, 0.5f, 1.0f, 1.0f}));
}

class CommaLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = current != nullptr ? current : "C";
        comma_ = test::UseCommaNumericLocale();
        QV_REQUIRE(!comma_.empty(), "a comma-decimal locale (none is available and none could be generated)");
    }
    void TearDown() override { std::setlocale(LC_NUMERIC, saved_.c_str()); }

    std::string saved_;
    std::string comma_;
};

TEST_F(CommaLocaleTest, ProcessLocaleIsNeitherUsedNorChanged) {
    ExpectParsesAsInFiles();
    ExpectHeaderNumbersRead();
    // A failed load too leaves the locale alone.
    const char text[] = "not a picture";
    qv::DecodedImage nothing;
    EXPECT_EQ(qv::DecodeImageFile(&nothing, text, sizeof text - 1, nullptr, true), qv::QVERR_INVALIDDATA);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), comma_.c_str());
    EXPECT_EQ(FormatHalf(), "0,5");
}

TEST_F(CommaLocaleTest, ThreadLocaleIsNeitherUsedNorChanged) {
    // One thread alone keeps the comma locale (a copy of the process's, so
    // that no locale files are looked up again); the process goes back to "C".
    const locale_t comma = duplocale(LC_GLOBAL_LOCALE);
    ASSERT_NE(comma, static_cast<locale_t>(nullptr));
    std::setlocale(LC_NUMERIC, "C");
    std::thread worker([comma] {
        uselocale(comma);
        ASSERT_EQ(FormatHalf(), "0,5");
        ExpectParsesAsInFiles();
        ExpectHeaderNumbersRead();
        EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), comma);
        EXPECT_EQ(FormatHalf(), "0,5");
        uselocale(LC_GLOBAL_LOCALE);
    });
    worker.join();
    freelocale(comma);
    EXPECT_EQ(FormatHalf(), "0.5");
}

}  // namespace
}  // namespace qv

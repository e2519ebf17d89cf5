// Files whose headers claim far more picture than their data covers: each is
// answered (refused, or read with the few pixels it has) without the memory
// its header asks for. Every file is decoded in a forked child, whose peak
// resident size is the measure; and the limit on pixel memory follows its
// registry value.
#include <gtest/gtest.h>


#include <cstdio>
#include <string>

#include "image/pixel_allocation.h"
#include "quorvane/image/load_error.h"
#include "platform/test_hooks.h"
#include "readers/reader_test_support.h"
#include "support/child_process.h"

namespace qv {
namespace {

using test::ByteWriter;
using test::Bytes;
using test::ReadFixture;

// What a child reports about one decode.
struct ChildReport {
    HRESULT hr;
    qv::LoadErrorCause cause;
    bool hasReader;
    qv::ImageFileFormat reader;  // the refusing reader, or the accepting one
    long peakGrowthKiB;          // peak resident size during the decode, above the size before it
};

// Decodes `file` with pixels in a forked child, so that its peak resident
// size belongs to this one decode.
bool DecodeInChild(const Bytes& file, ChildReport* report) {
    return test::RunInChild(
        [&file](ChildReport* out) {
            qv::DecodedImage image;
            qv::ImageInfo info{};
            out->hr = qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), &info, true);
            const qv::LoadError error = qv::GetLastLoadError();
            out->cause = error.cause;
            out->hasReader = error.hasReader || SUCCEEDED(out->hr);
            out->reader = SUCCEEDED(out->hr) ? info.fileFormat : error.reader;
        },
        report, &report->peakGrowthKiB);
}

// AddressSanitizer writes shadow memory, an eighth of each allocation, for
// what the program allocates (130 MiB for a 1 GiB picture never touched):
// there the bound is the 256 MiB that a user may expect at most.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakGrowthBoundKiB = 256 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kPeakGrowthBoundKiB = 256 * 1024;
#else
constexpr long kPeakGrowthBoundKiB = 64 * 1024;
#endif
#else
constexpr long kPeakGrowthBoundKiB = 64 * 1024;
#endif

TEST(HostileInput, HugeClaimsCostNoMoreThanTheirData) {
    using Cause = qv::LoadErrorCause;
    using Format = qv::ImageFileFormat;
    struct Case {
        const char* file;
        HRESULT hr;
        Cause cause;  // None when the file is read
        Format reader;
    } cases[] = {
        // 30000 x 30000 run-length bitmaps that end after a few runs: read,
        // the pixels they skip cost nothing.
        {"hostile/rle8_30000.bmp", S_OK, Cause::None, Format::Bmp},
        {"hostile/rle4_30000.dib", S_OK, Cause::None, Format::Dib},
        {"hostile/rle8_65532x65535.bmp", qv::QVERR_INVALIDDATA, Cause::TooLarge, Format::Bmp},
        {"hostile/hdr_one_long_scanline.hdr", qv::QVERR_INVALIDDATA, Cause::TooLarge, Format::Hdr},
        {"hostile/hdr_16383.hdr", qv::QVERR_INVALIDDATA, Cause::TooLarge, Format::Hdr},
        // Frames of 16384 x 16384 with a few bytes of scan data, then the end.
        {"hostile/jpeg_16384_cut_scan.jpg", qv::QVERR_INVALIDDATA, Cause::Truncated, Format::Jpg},
        {"hostile/jpeg_16384_cut_scan_progressive.jpg", qv::QVERR_INVALIDDATA, Cause::Truncated, Format::Jpg},
        {"hostile/jpeg_no_scan_data.jpg", qv::QVERR_INVALIDDATA, Cause::Truncated, Format::Jpg},
        {"hostile/png_28000_grey1_trns.png", qv::QVERR_INVALIDDATA, Cause::TooLarge, Format::Png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadFixture(c.file);
        ChildReport report{};
        ASSERT_TRUE(DecodeInChild(file, &report));
        EXPECT_EQ(report.hr, c.hr);
        EXPECT_EQ(report.cause, c.cause);
        EXPECT_TRUE(report.hasReader);
        EXPECT_EQ(report.reader, c.reader);
        EXPECT_LE(report.peakGrowthKiB, kPeakGrowthBoundKiB);
        std::printf("  %-45s peak growth %6ld KiB\n", c.file, report.peakGrowthKiB);
    }
}

// The limit: 1 GiB unless the registry value says otherwise in megabytes; 0,
// a missing value or one of another type give the default.
TEST(HostileInput, PixelMemoryLimitFollowsTheRegistry) {
    constexpr const char* kValue = "QuorvaneMaxImageMegabytes";
    qv::testing::ClearRegistryValue(kValue);
    EXPECT_EQ(qv::PixelMemoryLimit(), 1ull << 30);

    // 1024 x 512 pixels: 2 MiB of X8R8G8B8.
    const Bytes ppm = ByteWriter().Text("P6 1024 512 255\n").Fill(1024 * 512 * 3, 7).bytes;
    auto decode = [&ppm] {
        qv::DecodedImage image;
        return qv::DecodeImageFile(&image, ppm.data(), static_cast<std::uint32_t>(ppm.size()), nullptr, true);
    };
    struct Case {
        const char* name;
        std::uint32_t megabytes;
        bool asString;
        HRESULT hr;
    } cases[] = {
        {"1 MB", 1, false, qv::QVERR_INVALIDDATA},
        {"2 MB, exactly enough", 2, false, S_OK},
        {"0: the default", 0, false, S_OK},
        {"a string: the default", 1, true, S_OK},
        {"4 GB", 4096, false, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asString) qv::testing::SetRegistryString(kValue, "1");
        else qv::testing::SetRegistryDword(kValue, c.megabytes);
        const std::uint64_t expected = c.megabytes == 0 || c.asString ? 1024 : c.megabytes;
        EXPECT_EQ(qv::PixelMemoryLimit(), expected << 20);
        EXPECT_EQ(decode(), c.hr);
        if (c.hr != S_OK) {
            const qv::LoadError error = qv::GetLastLoadError();
            EXPECT_EQ(error.cause, qv::LoadErrorCause::TooLarge);
            EXPECT_EQ(error.reader, qv::ImageFileFormat::Ppm);
            EXPECT_STREQ(error.detail, "2 MiB of pixel memory, above the limit of 1 MiB");
        }
    }
    qv::testing::ClearRegistryValue(kValue);
    EXPECT_EQ(decode(), S_OK);
}

// A program's own limit, through the API, stands above the registry's; 0
// gives the registry's back.
TEST(HostileInput, PixelMemoryLimitFromTheProgram) {
    const Bytes ppm = ByteWriter().Text("P6 1024 512 255\n").Fill(1024 * 512 * 3, 7).bytes;  // 2 MiB decoded
    auto decode = [&ppm] {
        qv::DecodedImage image;
        return qv::DecodeImageFile(&image, ppm.data(), static_cast<std::uint32_t>(ppm.size()), nullptr, true);
    };
    qv::testing::SetRegistryDword("QuorvaneMaxImageMegabytes", 4096);
    qv::SetDecodedSizeLimit(1 << 20);
    EXPECT_EQ(qv::GetDecodedSizeLimit(), 1u << 20);
    EXPECT_EQ(decode(), qv::QVERR_INVALIDDATA);
    EXPECT_EQ(qv::GetLastLoadError().cause, qv::LoadErrorCause::TooLarge);
    qv::SetDecodedSizeLimit(2 << 20);
    EXPECT_EQ(decode(), S_OK);
    qv::SetDecodedSizeLimit(0);
    EXPECT_EQ(qv::GetDecodedSizeLimit(), std::uint64_t{4096} << 20);
    qv::testing::ClearRegistryValue("QuorvaneMaxImageMegabytes");
    EXPECT_EQ(qv::GetDecodedSizeLimit(), std::uint64_t{1} << 30);
}

}  // namespace
}  // namespace qv

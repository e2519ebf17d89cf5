// What one load holds at its peak: the decoded-size limit bounds the whole
// load (the decoded picture, any staging of it and the transfer's working
// memory), not only the picture. Each load runs in a forked child whose peak
// resident size, measured from a reset high-water mark, is the measure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/pixel_allocation.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/image/load_error.h"
#include "quorvane/surface/surface_loading.h"
#include "support/child_process.h"
#include "surface/surface_test_util.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A Radiance file of 72 bytes: one scan line of 67,108,864 pixels, one pixel
// and repeat groups for the other 67,108,863. Decoded, exactly 1 GiB of
// floats: a picture the default limit takes.
Bytes OneLongScanline() {
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 67108864\n";
    Bytes file(head.begin(), head.end());
    for (std::uint8_t b : {128, 64, 32, 129}) file.push_back(b);
    for (std::uint8_t count : {0xFF, 0xFF, 0xFF, 0x03})
        for (std::uint8_t b : {std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{1}, count}) file.push_back(b);
    return file;
}

struct Answer {
    HRESULT hr;
    LoadErrorCause cause;
};

// The limit plus 64 MiB of the rest of a process's growth. AddressSanitizer
// adds its shadow, an eighth of what is allocated, and its own bookkeeping.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kSlackKiB = 256 * 1024;
#else
constexpr long kSlackKiB = 64 * 1024;
#endif

class LoadPeakMemory : public test::DeviceTest {};

TEST_F(LoadPeakMemory, StaysWithinTheLimitForAPictureOfOneLongScanline) {
    const long boundKiB = static_cast<long>(PixelMemoryLimit() >> 10) + kSlackKiB;
    const Bytes file = OneLongScanline();
    ASSERT_EQ(file.size(), 72u);

    Answer decoded{};
    long growthKiB = 0;
    ASSERT_TRUE(test::RunInChild(
        [&](Answer* answer) {
            DecodedImage image;
            answer->hr = DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, true);
        },
        &decoded, &growthKiB));
    EXPECT_EQ(decoded.hr, S_OK);
    EXPECT_LE(growthKiB, boundKiB) << "decode";
    std::printf("  decode: peak growth %ld MiB\n", growthKiB >> 10);

    // Into surfaces: scaled by the default filter, placed unscaled, and
    // point-sampled. Each may be refused as too large, never run past the
    // bound.
    struct Case {
        const char* name;
        UINT width, height;
        DWORD filter;
    } cases[] = {
        {"64 x 64, default filter", 64, 64, FilterDefault},
        {"1024 x 1, unscaled", 1024, 1, FilterNone},
        {"256 x 1, point", 256, 1, FilterPoint},
    };
    for (const Case& c : cases) {
        test::Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(c.width, c.height, D3DFMT_A8R8G8B8);
        ASSERT_TRUE(surface);
        Answer loaded{};
        ASSERT_TRUE(test::RunInChild(
            [&](Answer* answer) {
                answer->hr = LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(),
                                                         static_cast<UINT>(file.size()), nullptr, c.filter, 0, nullptr);
                answer->cause = GetLastLoadError().cause;
            },
            &loaded, &growthKiB))
            << c.name;
        EXPECT_TRUE(loaded.hr == S_OK || loaded.cause == LoadErrorCause::TooLarge) << c.name;
        EXPECT_LE(growthKiB, boundKiB) << c.name;
        std::printf("  %s: answer 0x%08X, peak growth %ld MiB\n", c.name, static_cast<unsigned>(loaded.hr),
                    growthKiB >> 10);
    }
}

// A picture as large as the limit still loads: the transfer's few working
// rows fit in what the limit allows beside it.
TEST_F(LoadPeakMemory, APictureAtTheLimitLoads) {
    constexpr UINT kSide = 1024;  // 4 MiB of X8R8G8B8
    std::string ppm = "P6 " + std::to_string(kSide) + " " + std::to_string(kSide) + " 255\n";
    ppm.append(std::size_t{kSide} * kSide * 3, '\x40');
    SetDecodedSizeLimit(std::uint64_t{kSide} * kSide * 4);
    for (const DWORD filter : {FilterNone, FilterDefault}) {
        test::Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(filter == FilterNone ? kSide : kSide / 2, filter == FilterNone ? kSide : kSide / 2,
                            D3DFMT_A8R8G8B8);
        EXPECT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, ppm.data(),
                                              static_cast<UINT>(ppm.size()), nullptr, filter, 0, nullptr),
                  S_OK)
            << filter;
    }
    SetDecodedSizeLimit(std::uint64_t{kSide} * kSide * 4 - 1);
    test::Ref<IDirect3DSurface9> surface;
    *&surface = Scratch(kSide, kSide, D3DFMT_A8R8G8B8);
    EXPECT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, ppm.data(), static_cast<UINT>(ppm.size()),
                                          nullptr, FilterNone, 0, nullptr),
              QVERR_INVALIDDATA);
    EXPECT_EQ(GetLastLoadError().cause, LoadErrorCause::TooLarge);
    SetDecodedSizeLimit(0);
}

}  // namespace
}  // namespace qv

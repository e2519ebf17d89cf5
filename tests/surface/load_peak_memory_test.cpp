// What one load holds at its peak: the decoded-size limit bounds the whole
// load (the decoded picture, any staging of it and the transfer's working
// memory), not only the picture. Each load runs in a forked child whose peak
// resident size, measured from a reset high-water mark, is the measure.
#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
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

// An 8-bit RGB PNG of width x height pixels whose compressed data is split
// into IDAT chunks of 8 KiB, as libpng writes them, followed by `extraBytes`
// of further IDAT data that the picture never needs.
Bytes ManyIdatPng(std::uint32_t width, std::uint32_t height, std::size_t extraBytes) {
    Bytes rows;
    rows.reserve((std::size_t{width} * 3 + 1) * height);
    std::uint32_t seed = 7;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);  // no filter
        for (std::uint32_t x = 0; x < width * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            rows.push_back(static_cast<std::uint8_t>((x + y) / 5 + (seed >> 30)));  // ramps with a little noise
        }
    }
    uLongf packedBytes = compressBound(static_cast<uLong>(rows.size()));
    Bytes packed(packedBytes);
    EXPECT_EQ(compress(packed.data(), &packedBytes, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
    packed.resize(packedBytes);
    packed.resize(packed.size() + extraBytes, 0x55);

    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto put32 = [&file](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    auto chunk = [&](const char* type, const std::uint8_t* body, std::size_t length) {
        put32(static_cast<std::uint32_t>(length));
        const std::size_t start = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), body, body + length);
        put32(static_cast<std::uint32_t>(crc32(0, file.data() + start, static_cast<uInt>(length + 4))));
    };
    const std::uint8_t header[13] = {static_cast<std::uint8_t>(width >> 24), static_cast<std::uint8_t>(width >> 16),
                                     static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
                                     static_cast<std::uint8_t>(height >> 24), static_cast<std::uint8_t>(height >> 16),
                                     static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                                     8, 2, 0, 0, 0};
    chunk("IHDR", header, sizeof header);
    for (std::size_t at = 0; at < packed.size(); at += 8192)
        chunk("IDAT", packed.data() + at, std::min<std::size_t>(8192, packed.size() - at));
    chunk("IEND", nullptr, 0);
    return file;
}

// A PNG whose image data is split over many chunks holds at its peak no
// more than its inflated rows and one set of picture rows, whether it is
// decoded into a record or written straight into a surface's rows, and
// however much chunk data follows what the picture needs.
TEST_F(LoadPeakMemory, ManyIdatChunksCostTheInflatedRowsAndOneSetOfPictureRows) {
    constexpr std::uint32_t kWidth = 2048;
    constexpr std::uint32_t kHeight = 1024;
    constexpr long kInflatedKiB = ((std::size_t{kWidth} * 3 + 1) * kHeight) >> 10;
    constexpr long kRowsKiB = (std::size_t{kWidth} * 4 * kHeight) >> 10;
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kAllowanceKiB = 4096 + (kInflatedKiB + kRowsKiB) / 4 + 16384;
#else
    constexpr long kAllowanceKiB = 4096;
#endif
    constexpr long kBoundKiB = kInflatedKiB + kRowsKiB + kAllowanceKiB;

    for (const std::size_t extra : {std::size_t{0}, std::size_t{48} << 20}) {
        SCOPED_TRACE(extra == 0 ? "the compressed picture alone" : "48 MiB of unneeded data after it");
        const Bytes file = ManyIdatPng(kWidth, kHeight, extra);
        // Memory freed while the file was made goes back to the system, so
        // that the child cannot serve its needs from it unseen.
        malloc_trim(0);

        Answer decoded{};
        long growthKiB = 0;
        ASSERT_TRUE(test::RunInChild(
            [&](Answer* answer) {
                DecodedImage image;
                answer->hr = DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, true);
            },
            &decoded, &growthKiB));
        EXPECT_EQ(decoded.hr, S_OK);
        EXPECT_LE(growthKiB, kBoundKiB) << "decode";
        std::printf("  decode: peak growth %ld KiB (inflated %ld KiB, rows %ld KiB)\n", growthKiB, kInflatedKiB,
                    kRowsKiB);

        // Straight into the rows of a surface whose memory is in place
        // before the load.
        test::Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(kWidth, kHeight, D3DFMT_X8R8G8B8);
        ASSERT_TRUE(surface);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            std::memset(static_cast<std::uint8_t*>(locked.pBits) + std::size_t{y} * locked.Pitch, 0, kWidth * 4);
        surface->UnlockRect();
        malloc_trim(0);
        Answer loaded{};
        ASSERT_TRUE(test::RunInChild(
            [&](Answer* answer) {
                answer->hr = LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(),
                                                         static_cast<UINT>(file.size()), nullptr, FilterNone, 0, nullptr);
            },
            &loaded, &growthKiB));
        EXPECT_EQ(loaded.hr, S_OK);
        EXPECT_LE(growthKiB, kBoundKiB) << "load into the surface";
        std::printf("  load: peak growth %ld KiB\n", growthKiB);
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

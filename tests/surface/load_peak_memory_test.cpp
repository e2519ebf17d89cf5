// What one load holds at its peak: the decoded-size limit bounds the whole
// load (the decoded picture, any staging of it and the transfer's working
// memory), not only the picture. Each load runs in a forked child whose peak
// resident size, measured from a reset high-water mark, is the measure.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/pixel_allocation.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/image/load_error.h"
#include "quorvane/surface/surface_loading.h"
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

// A /proc/self/status field in KiB, or -1.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

struct ChildReport {
    HRESULT hr;
    LoadErrorCause cause;
    long growthKiB;  // peak resident size during `work`, above the size before it
};

// Runs `work` in a forked child and reports its answer and peak growth.
bool RunInChild(const std::function<HRESULT()>& work, ChildReport* report) {
    int channel[2];
    if (pipe(channel) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(channel[0]);
        ChildReport out{};
        // Resets the high-water mark to what the child holds now.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKiB("VmRSS:");
        out.hr = work();
        out.growthKiB = StatusKiB("VmHWM:") - before;
        out.cause = GetLastLoadError().cause;
        const bool written = write(channel[1], &out, sizeof(out)) == static_cast<ssize_t>(sizeof(out));
        _exit(written && before > 0 ? 0 : 1);
    }
    close(channel[1]);
    const bool read = ::read(channel[0], report, sizeof(*report)) == static_cast<ssize_t>(sizeof(*report));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

    ChildReport decoded{};
    ASSERT_TRUE(RunInChild(
        [&] {
            DecodedImage image;
            return DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, true);
        },
        &decoded));
    EXPECT_EQ(decoded.hr, S_OK);
    EXPECT_LE(decoded.growthKiB, boundKiB) << "decode";
    std::printf("  decode: peak growth %ld MiB\n", decoded.growthKiB >> 10);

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
        ChildReport loaded{};
        ASSERT_TRUE(RunInChild(
            [&] {
                return LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(),
                                                   static_cast<UINT>(file.size()), nullptr, c.filter, 0, nullptr);
            },
            &loaded))
            << c.name;
        EXPECT_TRUE(loaded.hr == S_OK || loaded.cause == LoadErrorCause::TooLarge) << c.name;
        EXPECT_LE(loaded.growthKiB, boundKiB) << c.name;
        std::printf("  %s: answer 0x%08X, peak growth %ld MiB\n", c.name, static_cast<unsigned>(loaded.hr),
                    loaded.growthKiB >> 10);
    }
}

}  // namespace
}  // namespace qv

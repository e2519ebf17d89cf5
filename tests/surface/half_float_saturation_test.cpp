// Floats beyond the half range written into the half-float formats become
// the largest finite half of their sign, never the patterns GPUs read as
// NaN; floats in range keep the nearest half.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quorvane/surface/surface_loading.h"
#include "surface_test_util.h"

namespace qv {
namespace {

using test::Ref;

struct SaturationCase {
    float value;
    std::uint16_t half;
};

// 65,520 is where a rounding conversion would step past 65,504.
constexpr SaturationCase kCases[] = {
    {7e4f, 0x7BFF}, {1e5f, 0x7BFF}, {-7e4f, 0xFBFF}, {65504.0f, 0x7BFF}, {65520.0f, 0x7BFF},
    {-1e9f, 0xFBFF}, {1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.0f, 0x0000},
};
constexpr int kCaseCount = static_cast<int>(sizeof(kCases) / sizeof(kCases[0]));

class HalfFloatSaturation : public test::DeviceTest {
protected:
    // Each case in every channel of one pixel, one pixel per case.
    std::vector<float> FloatPixels() const {
        std::vector<float> pixels;
        for (const SaturationCase& c : kCases)
            for (int k = 0; k < 4; ++k) pixels.push_back(c.value);
        return pixels;
    }

    // The surface's halves, one row of kCaseCount pixels.
    std::vector<std::uint16_t> Halves(IDirect3DSurface9* surface, int channels) {
        std::vector<std::uint16_t> halves(static_cast<std::size_t>(kCaseCount * channels));
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        if (locked.pBits != nullptr) std::memcpy(halves.data(), locked.pBits, halves.size() * 2);
        surface->UnlockRect();
        return halves;
    }

    void ExpectSaturated(const std::vector<std::uint16_t>& halves, int channels, const char* what) {
        for (int i = 0; i < kCaseCount; ++i)
            for (int k = 0; k < channels; ++k)
                EXPECT_EQ(halves[static_cast<std::size_t>(i * channels + k)], kCases[i].half)
                    << what << ": " << kCases[i].value << " in channel " << k;
    }
};

TEST_F(HalfFloatSaturation, FloatRowsIntoEveryHalfFormat) {
    const std::vector<float> pixels = FloatPixels();
    const RECT whole{0, 0, kCaseCount, 1};
    const struct {
        D3DFORMAT format;
        int channels;
        const char* name;
    } formats[] = {{D3DFMT_A16B16G16R16F, 4, "A16B16G16R16F"}, {D3DFMT_G16R16F, 2, "G16R16F"},
                   {D3DFMT_R16F, 1, "R16F"}};
    for (const auto& f : formats) {
        Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(kCaseCount, 1, f.format);
        ASSERT_TRUE(surface);
        ASSERT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, pixels.data(), D3DFMT_A32B32G32R32F,
                                        kCaseCount * 16, nullptr, &whole, FilterNone, 0),
                  S_OK);
        ExpectSaturated(Halves(surface.get(), f.channels), f.channels, f.name);
    }
}

TEST_F(HalfFloatSaturation, PfmFileIntoA16B16G16R16F) {
    // A colour PFM file: "PF", the size, a negative scale for little-endian
    // floats, then rows of RGB floats.
    const std::string header = "PF\n" + std::to_string(kCaseCount) + " 1\n-1.0\n";
    std::vector<std::uint8_t> file(header.begin(), header.end());
    for (const SaturationCase& c : kCases)
        for (int k = 0; k < 3; ++k) {
            std::uint8_t bytes[4];
            std::memcpy(bytes, &c.value, 4);
            file.insert(file.end(), bytes, bytes + 4);
        }
    Ref<IDirect3DSurface9> surface;
    *&surface = Scratch(kCaseCount, 1, D3DFMT_A16B16G16R16F);
    ASSERT_TRUE(surface);
    ASSERT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(),
                                          static_cast<UINT>(file.size()), nullptr, FilterNone, 0, nullptr),
              S_OK);
    const std::vector<std::uint16_t> halves = Halves(surface.get(), 4);
    for (int i = 0; i < kCaseCount; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(halves[static_cast<std::size_t>(i * 4 + k)], kCases[i].half)
                << "PFM: " << kCases[i].value << " in channel " << k;
}

}  // namespace
}  // namespace qv

// A transfer that the options let several threads share gives the bytes the
// calling thread alone gives, in every kind of destination format, with
// band edges inside the picture and a last band of odd height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quorvane/pixel/pixel_format.h"
#include "quorvane/surface/surface_loading.h"
#include "surface_test_util.h"

namespace qv {
namespace {

class ThreadedTransfer : public test::DeviceTest {
protected:
    // Loads a float picture into a new scratch surface of `format` and returns its bytes. Only
    // `memory.rows` rows of `rowBytes` each are copied, as `MeasurePixelMemory` reports them, so
    // padding past the end of a row never enters the comparison.
    std::vector<std::uint8_t> Load(D3DFORMAT format, const std::vector<float>& pixels, UINT width, UINT height,
                                   TransferOptions options) {
        test::Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(width, height, format);
        std::vector<std::uint8_t> bytes;
        // An empty result marks a surface that could not be made; the test asserts against that.
        if (!surface) return bytes;
        const RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        // The pitch is `width * 16`: four floats of 4 bytes per pixel.
        EXPECT_EQ(LoadSurfaceFromMemoryWith(surface.get(), nullptr, nullptr, pixels.data(), D3DFMT_A32B32G32R32F,
                                            width * 16, nullptr, &whole, options),
                  S_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        PixelMemory memory{};
        MeasurePixelMemory(format, width, height, &memory);
        for (std::uint32_t r = 0; r < memory.rows; ++r) {
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + std::size_t{r} * locked.Pitch;
            bytes.insert(bytes.end(), row, row + memory.rowBytes);
        }
        surface->UnlockRect();
        return bytes;
    }
};

TEST_F(ThreadedTransfer, BandsGiveTheBytesOfOneThread) {
    // A height of 262 is divisible by neither 3 nor 4, so band edges fall inside the picture and
    // the last band has a different height.
    constexpr UINT kWidth = 72, kHeight = 262;
    std::vector<float> pixels(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.013f + static_cast<float>(i % 7));
    const struct {
        D3DFORMAT format;
        BlockQuality quality;
    } cases[] = {{D3DFMT_DXT1, BlockQuality::Normal}, {D3DFMT_DXT5, BlockQuality::Fast},
                 {D3DFMT_A8R8G8B8, BlockQuality::Fast},  {D3DFMT_R5G6B5, BlockQuality::Fast},
                 {D3DFMT_A16B16G16R16F, BlockQuality::Fast}, {D3DFMT_YUY2, BlockQuality::Fast}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.format));
        TransferOptions one;
        one.filter = FilterNone;
        one.quality = c.quality;
        TransferOptions shared = one;
        // Thread count is the only option that differs from the single-thread run.
        shared.threads = 3;
        const std::vector<std::uint8_t> alone = Load(c.format, pixels, kWidth, kHeight, one);
        ASSERT_FALSE(alone.empty());
        EXPECT_TRUE(Load(c.format, pixels, kWidth, kHeight, shared) == alone);
    }
}

}  // namespace
}  // namespace qv

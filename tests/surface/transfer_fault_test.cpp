// The transfer under memory faults: every transfer path, with the Nth
// allocation of the transfer failing for each N it makes, either gives the
// pixels it gives without a fault or reports the failure. It never passes
// the request on to another path (another filter's pixels reported as
// success), never reports "no conversion" for a lack of memory, and a
// transfer that fails leaves the destination's bytes as they were.
//
// This binary replaces the global allocation functions, so it runs alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pixel/pixel_codec.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/surface/surface_loading.h"
#include "allocation_faults.h"
#include "surface/region_blit.h"

namespace qv {
namespace {

// Tightly packed pixel memory of any format, blocks and pairs included.
struct Memory {
    D3DFORMAT format;
    std::uint32_t width, height, depth;
    std::uint32_t rowPitch = 0, slicePitch = 0;
    std::vector<std::uint8_t> bytes;

    Memory(D3DFORMAT f, std::uint32_t w, std::uint32_t h, std::uint32_t d) : format(f), width(w), height(h), depth(d) {
        PixelMemory measured{};
        EXPECT_TRUE(MeasurePixelMemory(f, w, h, &measured));
        rowPitch = static_cast<std::uint32_t>(measured.rowBytes);
        slicePitch = static_cast<std::uint32_t>(measured.bytes);
        bytes.resize(std::size_t{slicePitch} * d);
    }

    void FillNoise(std::uint32_t seed) {
        std::mt19937 random(seed);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    }

    PixelRegion Region(const PALETTEENTRY* palette) {
        PixelRegion region;
        region.bits = bytes.data();
        region.format = format;
        region.rowPitch = rowPitch;
        region.slicePitch = slicePitch;
        region.extent = region.box = PixelBox{0, 0, width, height, 0, depth};
        region.palette = palette;
        return region;
    }
};

struct Size {
    std::uint32_t width, height, depth;
};

struct FaultCase {
    const char* name;
    D3DFORMAT from;
    Size source;
    D3DFORMAT to;
    Size dest;
    DWORD filter;
    std::uint32_t colorKey = 0;
};

// One case for every transfer path and every codec buffer made on the way.
const FaultCase kCases[] = {
    {"Copy", D3DFMT_A8R8G8B8, {9, 7, 1}, D3DFMT_A8R8G8B8, {9, 7, 1}, FilterNone},
    {"BlockCopy", D3DFMT_DXT1, {8, 8, 1}, D3DFMT_DXT1, {8, 8, 1}, FilterNone},
    {"FastConvert", D3DFMT_X8R8G8B8, {9, 7, 1}, D3DFMT_R5G6B5, {9, 7, 1}, FilterNone},
    {"ConvertDiffused", D3DFMT_A8R8G8B8, {9, 7, 1}, D3DFMT_R5G6B5, {9, 7, 1}, FilterNone | FilterDiffuse},
    {"ConvertKeyedSrgb", D3DFMT_A8R8G8B8, {9, 7, 1}, D3DFMT_A16B16G16R16F, {9, 7, 1},
     FilterNone | FilterSrgbIn, 0xFF00FF00u},
    {"Unscaled", D3DFMT_A8R8G8B8, {6, 5, 1}, D3DFMT_A4R4G4B4, {9, 7, 1}, FilterNone | FilterDither},
    {"Point", D3DFMT_R5G6B5, {16, 12, 1}, D3DFMT_A8R8G8B8, {7, 5, 1}, FilterPoint},
    {"BoxOnBytes", D3DFMT_A8R8G8B8, {16, 12, 1}, D3DFMT_A8R8G8B8, {8, 6, 1}, FilterBox},
    {"BoxOnFloats", D3DFMT_A8R8G8B8, {16, 12, 1}, D3DFMT_R5G6B5, {8, 6, 1}, FilterBox | FilterDither},
    {"BoxVolume", D3DFMT_A8R8G8B8, {8, 8, 4}, D3DFMT_A8R8G8B8, {4, 4, 2}, FilterBox},
    {"Linear", D3DFMT_A8R8G8B8, {16, 12, 1}, D3DFMT_A8R8G8B8, {11, 9, 1}, FilterLinear},
    {"LinearVolume", D3DFMT_A8R8G8B8, {8, 8, 4}, D3DFMT_A8R8G8B8, {5, 5, 3}, FilterLinear | FilterClampW},
    {"Triangle", D3DFMT_A8R8G8B8, {16, 12, 1}, D3DFMT_A8R8G8B8, {11, 9, 1}, FilterTriangle},
    {"TriangleVolume", D3DFMT_A8R8G8B8, {8, 8, 4}, D3DFMT_A8R8G8B8, {5, 5, 3}, FilterTriangle},
    {"BoxNotHalvingEndsAtTriangle", D3DFMT_A8R8G8B8, {16, 12, 1}, D3DFMT_A8R8G8B8, {11, 9, 1}, FilterBox},
    {"IntoDxt", D3DFMT_A8R8G8B8, {16, 16, 1}, D3DFMT_DXT5, {12, 12, 1}, FilterLinear},
    {"FromDxt", D3DFMT_DXT3, {16, 16, 1}, D3DFMT_A8R8G8B8, {11, 9, 1}, FilterTriangle},
    {"IntoPairs", D3DFMT_A8R8G8B8, {16, 12, 1}, D3DFMT_YUY2, {11, 9, 1}, FilterPoint},
    {"FromPalette", D3DFMT_P8, {16, 12, 1}, D3DFMT_A8R8G8B8, {11, 9, 1}, FilterLinear},
    {"IntoPalette", D3DFMT_A8R8G8B8, {16, 12, 1}, D3DFMT_P8, {16, 12, 1}, FilterNone},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

struct Outcome {
    HRESULT result;
    std::vector<std::uint8_t> bytes;
    std::uint64_t allocations;
    std::vector<std::uint8_t> before;  // the destination's bytes before the transfer
};

Outcome Transfer(const FaultCase& c, std::uint64_t failAt) {
    PALETTEENTRY palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 255};
    Memory source(c.from, c.source.width, c.source.height, c.source.depth);
    source.FillNoise(7);
    Memory dest(c.to, c.dest.width, c.dest.height, c.dest.depth);
    dest.FillNoise(11);
    PixelRegion from = source.Region(palette);
    from.colorKey = c.colorKey;
    PixelRegion to = dest.Region(palette);
    std::vector<std::uint8_t> before = dest.bytes;

    RegionBlit blit;
    test::g_faultPlan = test::FaultPlan{true, 0, failAt};
    const HRESULT result = blit.Blit(&to, &from, c.filter);
    test::g_faultPlan.armed = false;
    return Outcome{result, dest.bytes, test::g_faultPlan.count, std::move(before)};
}

class TransferFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(TransferFault, EachFailedAllocationGivesTheSamePixelsOrOutOfMemory) {
    const FaultCase& c = GetParam();
    const Outcome clean = Transfer(c, 0);
    ASSERT_EQ(clean.result, S_OK);
    for (std::uint64_t n = 1; n <= clean.allocations; ++n) {
        const Outcome faulty = Transfer(c, n);
        if (faulty.result == S_OK) {
            EXPECT_EQ(faulty.bytes, clean.bytes) << "allocation " << n << " of " << clean.allocations
                                                 << " failed and the transfer succeeded with other pixels";
        } else {
            EXPECT_EQ(faulty.result, E_OUTOFMEMORY) << "allocation " << n << " of " << clean.allocations;
            EXPECT_EQ(faulty.bytes, faulty.before) << "allocation " << n << " of " << clean.allocations
                                                   << " failed and the destination was changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, TransferFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The paths that make working buffers are the ones faults can reach; a case
// list where no transfer allocates would prove nothing.
TEST(TransferFault, TheFilterPathsAllocate) {
    for (const FaultCase& c : kCases) {
        if ((c.filter & FilterKindMask) == FilterNone) continue;
        EXPECT_GT(Transfer(c, 0).allocations, 0u) << c.name;
    }
}

}  // namespace
}  // namespace qv

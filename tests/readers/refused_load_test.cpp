// A refused load leaves the destination as it was: files of every reader,
// cut at several points, loaded into surfaces filled with a pattern (of the
// picture's size, where readers write straight into the rows, and scaled),
// are refused and the surfaces keep every byte. A JPEG stream that is not
// whole is staged; the rest write nothing before their data is known good.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/image/load_error.h"
#include "quorvane/surface/surface_loading.h"
#include "readers/reader_test_support.h"
#include "surface/surface_test_util.h"

namespace qv {
namespace {

using test::Bytes;

struct CutFile {
    const char* name;
    const char* fixture;  // under the readers' fixture folder
};
const CutFile kFiles[] = {
    {"BMP", "bmp/rgb24.bmp"},   {"BMP top-down", "bmp/rgb24_topdown.bmp"}, {"BMP RLE", "bmp/pal8_rle.bmp"},
    {"PPM P6", "ppm/rgb_p6.ppm"}, {"PPM P3", "ppm/rgb_p3.ppm"},            {"DDS", "dds/argb32.dds"},
    {"JPEG", "jpeg/colour.jpg"}, {"JPEG 4:4:4", "jpeg/colour_444.jpg"},    {"JPEG progressive", "jpeg/progressive.jpg"},
    {"JPEG grey", "jpeg/grey.jpg"}, {"PFM", "pfm/rgb.pfm"},                {"HDR", "hdr/rgb_rle.hdr"},
    {"TGA RLE", "tga/rgb24_rle.tga"},
};

constexpr int kCutPercents[] = {20, 45, 60, 80, 95};

class RefusedLoad : public test::DeviceTest {
protected:
    // Fills the surface with a pattern and returns its bytes.
    Bytes Pattern(IDirect3DSurface9* surface) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
        auto* bytes = static_cast<std::uint8_t*>(locked.pBits);
        for (std::size_t i = 0; i < std::size_t{desc.Height} * static_cast<std::size_t>(locked.Pitch); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
        surface->UnlockRect();
        return Bytes(bytes, bytes + std::size_t{desc.Height} * static_cast<std::size_t>(locked.Pitch));
    }

    Bytes Contents(IDirect3DSurface9* surface) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        const auto* bytes = static_cast<const std::uint8_t*>(locked.pBits);
        Bytes out(bytes, bytes + std::size_t{desc.Height} * static_cast<std::size_t>(locked.Pitch));
        surface->UnlockRect();
        return out;
    }
};

TEST_F(RefusedLoad, CutFilesOfEveryReaderLeaveTheSurfaceUnchanged) {
    const struct {
        const char* name;
        D3DFORMAT format;
        bool half;
        DWORD filter;
    } targets[] = {{"A8R8G8B8", D3DFMT_A8R8G8B8, false, FilterNone},
                   {"X8R8G8B8", D3DFMT_X8R8G8B8, false, FilterDefault},
                   {"half size", D3DFMT_A8R8G8B8, true, FilterDefault}};
    for (const CutFile& f : kFiles) {
        const Bytes whole = test::ReadFixture(f.fixture);
        ImageInfo info{};
        DecodedImage probe;
        ASSERT_EQ(DecodeImageFile(&probe, whole.data(), static_cast<std::uint32_t>(whole.size()), &info, true), S_OK)
            << f.name;
        for (const int percent : kCutPercents) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * percent / 100));
            for (const auto& t : targets) {
                SCOPED_TRACE(std::string(f.name) + " cut at " + std::to_string(percent) + " % into " + t.name);
                test::Ref<IDirect3DSurface9> surface;
                *&surface = Scratch(t.half ? (info.width + 1) / 2 : info.width,
                                    t.half ? (info.height + 1) / 2 : info.height, t.format);
                ASSERT_TRUE(surface);
                const Bytes before = Pattern(surface.get());
                const HRESULT hr = LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, cut.data(),
                                                               static_cast<UINT>(cut.size()), nullptr, t.filter, 0,
                                                               nullptr);
                EXPECT_TRUE(FAILED(hr)) << "the cut file loaded";
                EXPECT_TRUE(Contents(surface.get()) == before) << "the refused load changed the surface";
            }
        }
    }
}

// A file that decodes but whose transfer is refused (a filter word with
// reserved bits) leaves the surface untouched too; its description is
// given all the same.
TEST_F(RefusedLoad, ARefusedTransferLeavesTheSurface) {
    for (const char* fixture : {"jpeg/colour.jpg", "ppm/rgb_p6.ppm", "bmp/rgb24.bmp"}) {
        SCOPED_TRACE(fixture);
        const Bytes file = test::ReadFixture(fixture);
        ImageInfo probe{};
        DecodedImage decoded;
        ASSERT_EQ(DecodeImageFile(&decoded, file.data(), static_cast<std::uint32_t>(file.size()), &probe, false), S_OK);
        test::Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(probe.width, probe.height, D3DFMT_X8R8G8B8);
        const Bytes before = Pattern(surface.get());
        ImageInfo info{};
        EXPECT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(),
                                              static_cast<UINT>(file.size()), nullptr, FilterNone | 0x00800000u, 0,
                                              &info),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(info.width, probe.width);
        EXPECT_TRUE(Contents(surface.get()) == before);
    }
}

// The pre-check that lets a JPEG stream go straight into the rows: every
// whole fixture passes it, and no cut of one does, not even one that keeps
// all but the end-of-image marker.
TEST(JpegPreCheck, WholeStreamsPassAndCutOnesFail) {
    for (const char* fixture : {"jpeg/colour.jpg", "jpeg/colour_444.jpg", "jpeg/progressive.jpg", "jpeg/grey.jpg"}) {
        SCOPED_TRACE(fixture);
        const Bytes file = test::ReadFixture(fixture);
        EXPECT_TRUE(JpegStreamLooksWhole(file.data(), static_cast<std::uint32_t>(file.size())));
        for (std::size_t size = 0; size + 1 < file.size(); size += 1 + size / 8)
            EXPECT_FALSE(JpegStreamLooksWhole(file.data(), static_cast<std::uint32_t>(size))) << size << " bytes";
        EXPECT_FALSE(JpegStreamLooksWhole(file.data(), static_cast<std::uint32_t>(file.size() - 2)));
    }
}

}  // namespace
}  // namespace qv

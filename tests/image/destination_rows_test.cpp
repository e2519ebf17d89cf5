// Loads that let the reader write straight into the surface must leave the
// surface with the bytes that decoding into the record and transferring it
// gives: every PNG colour type and depth, the JPEG, PPM and BMP files, into
// A8R8G8B8 and X8R8G8B8 surfaces, with the default filter and with
// dithering or none. Loads the reader cannot serve directly (a colour key, a part of the
// picture, another surface size) take the record and give the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/readers.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/surface/surface_loading.h"
#include "surface/surface_test_util.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Ref;

// Compares two ways of loading a picture into a Direct3D surface. One is
// LoadSurfaceFromFileInMemory, where the reader may write rows straight into the surface. The
// other decodes into a DecodedImage and then calls LoadSurfaceFromMemory.
// DestinationRowsTest::Load fills a scratch surface with 0x5A, runs one path and returns the
// surface rows packed at four bytes per pixel, so two results compare with ==. MemorySink stands
// in for a surface behind the RowSink interface, so the last test can count how often a reader
// opens and finishes the destination and check which bytes it wrote. Files the decoder refuses are
// skipped, not failed.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decoding is off, so only info and the record's header fields are filled.
HRESULT Describe(const Bytes& file, ImageInfo* info) {
    DecodedImage image;
    return DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), info, false);
}

std::vector<std::string> PictureFiles() {
    std::vector<std::string> paths;
    // Collects every file with a picture extension in the four fixture folders; damaged files are
    // among them and are skipped by the tests that decode.
    for (const char* dir : {"/image/png", "/readers/jpeg", "/readers/ppm", "/readers/bmp"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(QV_TEST_DATA_DIR) + dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".png" || ext == ".jpg" || ext == ".ppm" || ext == ".bmp")
                paths.push_back(entry.path().string());
        }
    }
    // A larger picture next to the small fixtures, reached from the test data folder by a relative
    // path.
    paths.push_back(std::string(QV_TEST_DATA_DIR) + "/../../assets/heightmap.png");
    return paths;
}

// A row sink over plain memory that records what the reader asked for.
class MemorySink final : public RowSink {
public:
    // The buffer holds width * height pixels at four bytes each plus 64 spare bytes, all set to
    // 0xA5, so rows the reader skips, and writes past the last row, both show up against the
    // filler.
    MemorySink(D3DFORMAT format, std::uint32_t width, std::uint32_t height)
        : format_(format), width_(width), height_(height), rows_(std::size_t{width} * height * 4 + 64, 0xA5) {}

    // Offers the buffer only when the reader lists this sink's format among the formats it can
    // write and asks for exactly the sink's size; otherwise it returns a default DestinationRows.
    DestinationRows Open(std::uint32_t width, std::uint32_t height, const D3DFORMAT* formats,
                         std::size_t count) override {
        // Counts every call, whether it is refused or not.
        ++opened;
        bool offered = false;
        for (std::size_t i = 0; i < count; ++i) offered = offered || formats[i] == format_;
        if (!offered || width != width_ || height != height_) return {};
        // The rows are packed: the pitch is width * 4 with no padding, matching the 32-bit formats
        // used here.
        return {rows_.data(), width_ * 4, format_};
    }
    // Counts the reader's report that it has written the rows; a reader that used the sink is
    // expected to report once.
    void Written() override { ++written; }

    int opened = 0;
    int written = 0;
    const Bytes& rows() const { return rows_; }

private:
    D3DFORMAT format_;
    std::uint32_t width_, height_;
    Bytes rows_;
};

class DestinationRowsTest : public test::DeviceTest {
protected:
    // The surface bytes after a load through LoadSurfaceFromFileInMemory, or
    // through the record and LoadSurfaceFromMemory.
    Bytes Load(const Bytes& file, D3DFORMAT format, UINT width, UINT height, DWORD filter, D3DCOLOR key,
               const RECT* srcRect, bool throughRecord, const RECT* destRect = nullptr) {
        Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(width, height, format);
        if (!surface) return {};
        // A pattern the load must overwrite.
        D3DLOCKED_RECT locked{};
        if (FAILED(surface->LockRect(&locked, nullptr, 0))) return {};
        // Each row gets 0x5A up to width * 4 bytes, leaving any pitch padding alone, so any pixel
        // a load leaves out stays visible in the result.
        for (UINT y = 0; y < height; ++y) std::memset(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, 0x5A, width * 4);
        surface->UnlockRect();

        HRESULT result = E_FAIL;
        // The record path decodes fully, then transfers from the whole picture unless the caller
        // gave a source rectangle.
        if (throughRecord) {
            DecodedImage image;
            result = DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, true);
            if (SUCCEEDED(result)) {
                // LoadSurfaceFromMemory is given a source rectangle, so the whole picture is named
                // when the caller gave none.
                const RECT whole{0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)};
                result = LoadSurfaceFromMemory(surface.get(), nullptr, destRect, image.pixels, image.format,
                                               image.rowPitch, image.palette, srcRect != nullptr ? srcRect : &whole,
                                               filter, key);
            }
        } else {
            // The direct path hands the file bytes over as they are, so the reader may write into
            // the surface when the load allows it.
            result = LoadSurfaceFromFileInMemory(surface.get(), nullptr, destRect, file.data(),
                                                 static_cast<UINT>(file.size()), srcRect, filter, key, nullptr);
        }
        // A failed load is recorded, but the surface is still read back, so the comparison in the
        // caller also runs.
        EXPECT_EQ(result, S_OK);
        Bytes bytes;
        if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return {};
        // Reads back width * 4 bytes per row and drops the pitch padding, so surfaces with
        // different pitches still compare byte for byte.
        for (UINT y = 0; y < height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch;
            bytes.insert(bytes.end(), row, row + width * 4);
        }
        surface->UnlockRect();
        return bytes;
    }
};

TEST_F(DestinationRowsTest, DirectLoadsGiveTheBytesOfTheRecordTransfer) {
    // The default filter, no filter, point with dither and triangle with diffusion; each must give
    // the same bytes on both paths.
    const DWORD filters[] = {FilterDefault, FilterNone, FilterPoint | FilterDither, FilterTriangle | FilterDiffuse};
    for (const std::string& path : PictureFiles()) {
        const Bytes file = ReadFile(path);
        ImageInfo info{};
        DecodedImage decoded;
        // The full decode checks that the file is usable, and its info sets the surface size, so
        // the surface matches the picture and the reader may serve it directly.
        if (FAILED(DecodeImageFile(&decoded, file.data(), static_cast<std::uint32_t>(file.size()), &info, true)))
            continue;  // the damaged and unsupported files
        const std::string name = std::filesystem::path(path).filename().string();
        for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
            for (DWORD filter : filters) {
                const Bytes direct = Load(file, format, info.width, info.height, filter, 0, nullptr, false);
                // The same file, format and filter through the record; the two byte vectors must
                // be equal.
                const Bytes record = Load(file, format, info.width, info.height, filter, 0, nullptr, true);
                ASSERT_FALSE(direct.empty()) << name;
                EXPECT_TRUE(direct == record) << name << " format " << format << " filter " << filter;
            }
        }
    }
}

TEST_F(DestinationRowsTest, DirectLoadsIntoARectangleOfALargerSurface) {
    for (const char* name : {"/image/png/rgba8.png", "/image/png/grey2_interlaced.png", "/readers/jpeg/colour.jpg"}) {
        const Bytes file = ReadFile(std::string(QV_TEST_DATA_DIR) + name);
        ImageInfo info{};
        ASSERT_EQ(Describe(file, &info), S_OK) << name;
        // Places the picture at (3, 2) in a surface 7 wider and 5 taller. For example, a 7 x 5
        // picture covers columns 3 to 9 and rows 2 to 6 of a 14 x 10 surface, and the filler
        // around it is compared too.
        const RECT place{3, 2, 3 + static_cast<LONG>(info.width), 2 + static_cast<LONG>(info.height)};
        for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
            const Bytes direct =
                Load(file, format, info.width + 7, info.height + 5, FilterNone, 0, nullptr, false, &place);
            const Bytes record =
                Load(file, format, info.width + 7, info.height + 5, FilterNone, 0, nullptr, true, &place);
            ASSERT_FALSE(direct.empty()) << name;
            EXPECT_TRUE(direct == record) << name << " format " << format;
        }
    }
}

TEST_F(DestinationRowsTest, LoadsTheReaderCannotServeTakeTheRecord) {
    const Bytes file = ReadFile(std::string(QV_TEST_DATA_DIR) + "/image/png/rgb8.png");
    ImageInfo info{};
    ASSERT_EQ(Describe(file, &info), S_OK);
    // Everything but the first row and column; on a surface one pixel smaller each way this part
    // fits without scaling.
    const RECT part{1, 1, static_cast<LONG>(info.width), static_cast<LONG>(info.height)};
    struct Case {
        const char* what;
        UINT width, height;
        D3DCOLOR key;
        const RECT* srcRect;
        DWORD filter;
    };
    // Each case asks for something a direct write into the surface cannot give: a colour key, a
    // source rectangle, scaling to twice the width, or an sRGB input conversion. Both paths must
    // still agree.
    const Case cases[] = {
        {"colour key", info.width, info.height, 0xFF000000u | 0x102030u, nullptr, FilterNone},
        {"part of the picture", info.width - 1, info.height - 1, 0, &part, FilterNone},
        {"a larger surface", info.width * 2, info.height, 0, nullptr, FilterTriangle},
        {"gamma conversion", info.width, info.height, 0, nullptr, FilterNone | FilterSrgbIn},
    };
    for (const Case& c : cases) {
        const Bytes direct = Load(file, D3DFMT_A8R8G8B8, c.width, c.height, c.filter, c.key, c.srcRect, false);
        const Bytes record = Load(file, D3DFMT_A8R8G8B8, c.width, c.height, c.filter, c.key, c.srcRect, true);
        ASSERT_FALSE(direct.empty()) << c.what;
        EXPECT_TRUE(direct == record) << c.what;
    }
}

TEST(DestinationRows, ReadersWriteEveryRowOnlyWhereTheyCan) {
    struct Case {
        const char* file;
        bool writes;
    };
    // The writes flag marks files whose reader is expected to use the sink; the others must decode
    // into the record and never call Written.
    const Case cases[] = {
        {"/image/png/rgb8.png", true},        {"/image/png/rgba8.png", true},
        {"/image/png/rgb8_interlaced.png", true}, {"/image/png/grey4_trns.png", true},
        {"/image/png/rgb16.png", false},      {"/image/png/pal8.png", false},
        {"/readers/jpeg/colour.jpg", true},   {"/readers/jpeg/grey.jpg", false},
        {"/readers/ppm/rgb_p6.ppm", true},    {"/readers/ppm/rgb_p6_max15.ppm", true},
        {"/readers/ppm/rgb_p3.ppm", false},
        {"/readers/bmp/rgb24.bmp", true},     {"/readers/bmp/rgb24_topdown.bmp", true},
        {"/readers/bmp/pil_rgb24.bmp", true}, {"/readers/bmp/pal8.bmp", false},
        {"/readers/bmp/argb32_v5.bmp", false}, {"/readers/bmp/rgb565.bmp", false},
    };
    for (const Case& c : cases) {
        const Bytes file = ReadFile(std::string(QV_TEST_DATA_DIR) + c.file);
        ImageInfo info{};
        ASSERT_EQ(Describe(file, &info), S_OK) << c.file;
        // The sink matches the described size, so only whether the reader offers A8R8G8B8 decides
        // if the sink can be used.
        MemorySink sink(D3DFMT_A8R8G8B8, info.width, info.height);
        DecodedImage image;
        ASSERT_EQ(DecodeImageFileToRows(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, &sink),
                  S_OK)
            << c.file;
        // Exactly one Written call when the reader used the sink, and none otherwise.
        EXPECT_EQ(sink.written, c.writes ? 1 : 0) << c.file;
        // A reader that wrote into the sink leaves the record without pixels; a reader that did
        // not must have decoded into the record.
        EXPECT_EQ(image.pixels == nullptr, c.writes) << c.file;
        // Either way the record still carries the picture's width.
        EXPECT_EQ(image.width, info.width) << c.file;
        if (!c.writes) continue;
        // Every pixel written, nothing past the last row.
        const Bytes& rows = sink.rows();
        const std::size_t used = std::size_t{info.width} * info.height * 4;
        std::size_t untouched = 0;
        // Counts four-byte pixels still equal to the filler. A few real pixels may hold that
        // value, so fewer than used / 64 are allowed. For example, 8 x 8 pixels give used = 256,
        // and fewer than 4 untouched pixels pass.
        for (std::size_t i = 0; i + 4 <= used; i += 4)
            untouched += rows[i] == 0xA5 && rows[i + 1] == 0xA5 && rows[i + 2] == 0xA5 && rows[i + 3] == 0xA5;
        EXPECT_LT(untouched, used / 64) << c.file;
        // The 64 spare bytes past the last row must all keep the filler.
        for (std::size_t i = used; i < rows.size(); ++i) ASSERT_EQ(rows[i], 0xA5) << c.file;
    }
}

}  // namespace
}  // namespace qv

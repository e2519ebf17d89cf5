// The loading entry points under memory faults: for every reader, every
// entry point (file, file in memory, memory) and the filters, with the Nth
// allocation of the call failing for each N it makes, the call gives the
// fault-free result or E_OUTOFMEMORY with the cause "out of memory" and the
// destination as it was. No exception ever leaves it.
//
// This binary replaces the global allocation functions, so it runs alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "quorvane/image/load_error.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/surface/surface_loading.h"
#include "allocation_faults.h"
#include "surface_test_util.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as bytes; a missing or unreadable file gives an empty vector, which the
// test catches with ASSERT_FALSE(file.empty()).
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Joins the relative fixture path onto the QV_TEST_DATA_DIR folder.
std::string Fixture(const char* relative) { return std::string(QV_TEST_DATA_DIR) + "/" + relative; }

// One file of each reader.
struct ReaderFile {
    const char* name;
    const char* path;  // under the test data folder
    // When true, the test strips the first 14 bytes before writing its copy and probing it, so the
    // loaders see a bitmap with no file header.
    bool bareDib;      // the BMP file without its 14-byte file header
};
// Each name also names the temporary copy written under TempDir, so names must differ; the DIB
// entry reuses the rgb24 BMP fixture.
const ReaderFile kFiles[] = {
    {"BMP", "readers/bmp/rgb24.bmp", false},          {"BMP_RLE", "readers/bmp/pal8_rle.bmp", false},
    {"PPM", "readers/ppm/rgb_p6.ppm", false},         {"DDS", "readers/dds/argb32.dds", false},
    {"JPEG", "readers/jpeg/colour.jpg", false},       {"JPEG_progressive", "readers/jpeg/progressive.jpg", false},
    {"PNG", "image/png/rgb8.png", false},             {"PFM", "readers/pfm/rgb.pfm", false},
    {"HDR", "readers/hdr/rgb_rle.hdr", false},        {"TGA", "readers/tga/rgb24_rle.tga", false},
    {"DIB", "readers/bmp/rgb24.bmp", true},
};

// A destination and the filter that fills it: same size (where readers
// write straight into the rows), halved, and odd sizes.
struct Target {
    const char* name;
    D3DFORMAT format;
    // Load applies this ratio to both width and height, rounding down with a floor of 1: a 30×20
    // picture at 2/3 gives 20×13.
    int widthNumerator, widthDenominator;  // of the picture's size
    DWORD filter;
};
// Each target is checked against every file through both file entry points, and against the raw
// pixels through the memory entry point.
const Target kTargets[] = {
    {"same_A8R8G8B8", D3DFMT_A8R8G8B8, 1, 1, FilterNone},
    {"same_X8R8G8B8", D3DFMT_X8R8G8B8, 1, 1, FilterDefault},
    {"half_box", D3DFMT_A8R8G8B8, 1, 2, FilterBox},
    {"half_default_R5G6B5", D3DFMT_R5G6B5, 1, 2, FilterDefault},
    {"third_point", D3DFMT_A8R8G8B8, 1, 3, FilterPoint},
    {"two_thirds_linear_DXT5", D3DFMT_DXT5, 2, 3, FilterLinear},
};

enum class Entry { File, FileInMemory, Memory };

// The result of one Load call; before and bytes are compared to tell whether a failed call touched
// the destination.
struct Outcome {
    HRESULT result = S_OK;
    LoadErrorCause cause = LoadErrorCause::None;
    Bytes before;  // the destination's bytes before the call
    Bytes bytes;   // and after it
    std::uint64_t allocations = 0;
    bool threw = false;
};

class EntryPointFault : public test::DeviceTest {
protected:
    // Copies only rowBytes of each row, as MeasurePixelMemory gives them, so pitch padding never
    // takes part in comparisons; a failed lock returns an empty vector.
    Bytes Contents(IDirect3DSurface9* surface) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked{};
        Bytes bytes;
        if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return bytes;
        PixelMemory memory{};
        MeasurePixelMemory(desc.Format, desc.Width, desc.Height, &memory);
        for (std::uint32_t r = 0; r < memory.rows; ++r) {
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + std::size_t{r} * locked.Pitch;
            bytes.insert(bytes.end(), row, row + memory.rowBytes);
        }
        surface->UnlockRect();
        return bytes;
    }

    // The fixed seed makes the noise the same on every call, so the clean and faulty runs start
    // from the same destination and any write by a failed call shows up against the snapshot.
    void FillNoise(IDirect3DSurface9* surface, std::uint32_t seed) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
        PixelMemory memory{};
        MeasurePixelMemory(desc.Format, desc.Width, desc.Height, &memory);
        std::mt19937 random(seed);
        for (std::uint32_t r = 0; r < memory.rows; ++r) {
            auto* row = static_cast<std::uint8_t*>(locked.pBits) + std::size_t{r} * locked.Pitch;
            for (std::uint64_t i = 0; i < memory.rowBytes; ++i) row[i] = static_cast<std::uint8_t>(random());
        }
        surface->UnlockRect();
    }

    // One call with allocation `failAt` failing (0: none).
    Outcome Load(Entry entry, const Bytes& file, const std::string& path, const Bytes& pixels, UINT width,
                 UINT height, const Target& target, std::uint64_t failAt) {
        Outcome outcome;
        // With 24×18 pixels and the 1/3 target this gives 8×6; the max keeps a tiny picture from
        // asking for a zero-sized surface.
        const UINT destWidth = std::max<UINT>(1, width * target.widthNumerator / target.widthDenominator);
        const UINT destHeight = std::max<UINT>(1, height * target.widthNumerator / target.widthDenominator);
        test::Ref<IDirect3DSurface9> surface;
        *&surface = Scratch(destWidth, destHeight, target.format);
        if (!surface) return outcome;
        FillNoise(surface.get(), 5);
        // The snapshot is taken before arming, so neither FillNoise nor Contents counts towards
        // the call's allocations or can be made to fail.
        outcome.before = Contents(surface.get());
        const RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        // Arming resets count to 0, so failAt counts from the first allocation of this call; since
        // the count is incremented before it is compared, failAt 0 never matches and the call runs
        // fault-free.
        test::g_faultPlan = test::FaultPlan{true, 0, failAt};
        // Any exception is recorded in threw rather than ending the test, so Check can report
        // which allocation let one escape.
        try {
            switch (entry) {
            case Entry::File:
                outcome.result = LoadSurfaceFromFile(surface.get(), nullptr, nullptr, path.c_str(), nullptr,
                                                     target.filter, 0, nullptr);
                break;
            case Entry::FileInMemory:
                outcome.result = LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, file.data(),
                                                             static_cast<UINT>(file.size()), nullptr, target.filter,
                                                             0, nullptr);
                break;
            case Entry::Memory:
                outcome.result = LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, pixels.data(),
                                                       D3DFMT_A8R8G8B8, width * 4, nullptr, &whole, target.filter, 0);
                break;
            }
        } catch (...) {
            outcome.threw = true;
        }
        // Disarmed before the record and the contents are read, so those later allocations neither
        // fail nor add to the count.
        test::g_faultPlan.armed = false;
        outcome.allocations = test::g_faultPlan.count;
        outcome.cause = GetLastLoadError().cause;
        outcome.bytes = Contents(surface.get());
        return outcome;
    }

    // Every allocation of the fault-free call failed in turn; adds the count
    // to `allocations`.
    void Check(std::uint64_t* allocations, const char* what, Entry entry, const Bytes& file, const std::string& path, const Bytes& pixels,
               UINT width, UINT height, const Target& target) {
        SCOPED_TRACE(std::string(what) + ", " + target.name);
        // The fault-free run gives the number of allocations N; the loop then fails each of 1..N
        // in turn, which maps onto that run's allocations only if the call allocates the same way
        // every time.
        const Outcome clean = Load(entry, file, path, pixels, width, height, target, 0);
        ASSERT_FALSE(clean.threw);
        ASSERT_EQ(clean.result, S_OK);
        *allocations += clean.allocations;
        for (std::uint64_t n = 1; n <= clean.allocations; ++n) {
            const Outcome faulty = Load(entry, file, path, pixels, width, height, target, n);
            ASSERT_FALSE(faulty.threw) << "allocation " << n << " threw out of the entry point";
            // A failed allocation the loader gets past without error must still give exactly the
            // clean run's pixels.
            if (faulty.result == S_OK) {
                EXPECT_EQ(faulty.bytes, clean.bytes) << "allocation " << n << " failed and other pixels came back";
                continue;
            }
            // Otherwise the one accepted failure is E_OUTOFMEMORY with cause OutOfMemory, and the
            // destination still holding the noise it had before the call.
            EXPECT_EQ(faulty.result, E_OUTOFMEMORY) << "allocation " << n << " of " << clean.allocations;
            EXPECT_EQ(faulty.cause, LoadErrorCause::OutOfMemory) << "allocation " << n;
            EXPECT_EQ(faulty.bytes, faulty.before) << "allocation " << n << " failed and the destination changed";
        }
    }
};

TEST_F(EntryPointFault, FilesOfEveryReaderThroughBothFileEntryPoints) {
    const std::string folder = ::testing::TempDir();
    std::uint64_t allocations = 0;
    for (const ReaderFile& f : kFiles) {
        Bytes file = ReadFile(Fixture(f.path));
        ASSERT_FALSE(file.empty()) << f.path;
        // Drops the 14-byte file header from the bytes used for both the temporary file and the
        // probe.
        if (f.bareDib) file.erase(file.begin(), file.begin() + 14);
        const std::string path = folder + "/qv_fault_" + f.name;
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        }
        // The probe runs unarmed and gives the picture's width and height, from which Load sizes
        // each target's destination.
        ImageInfo info{};
        DecodedImage probe;
        ASSERT_EQ(DecodeImageFile(&probe, file.data(), static_cast<std::uint32_t>(file.size()), &info, false), S_OK)
            << f.name;
        // With 11 files and 6 targets this makes 132 Check calls.
        for (const Target& target : kTargets) {
            Check(&allocations, (std::string(f.name) + " from memory").c_str(), Entry::FileInMemory, file, path, {}, info.width,
                  info.height, target);
            Check(&allocations, (std::string(f.name) + " from the file").c_str(), Entry::File, file, path, {}, info.width,
                  info.height, target);
        }
        // Removes the copy even though Check may have returned early after a failed assertion.
        std::remove(path.c_str());
    }
    // The sum of the fault-free counts must be large, so a change that routes allocations around
    // the replaced functions fails here instead of passing with nothing tested.
    EXPECT_GT(allocations, 1000u) << "faults must reach the loads";
}

TEST_F(EntryPointFault, PixelsInMemoryWithEachFilter) {
    constexpr UINT kWidth = 24, kHeight = 18;
    // Four bytes per A8R8G8B8 pixel; Load passes width * 4, here 96, as the source pitch.
    Bytes pixels(std::size_t{kWidth} * kHeight * 4);
    std::mt19937 random(3);
    for (auto& b : pixels) b = static_cast<std::uint8_t>(random());
    std::uint64_t allocations = 0;
    for (const Target& target : kTargets)
        Check(&allocations, "memory", Entry::Memory, {}, {}, pixels, kWidth, kHeight, target);
    // A lower bar than the file test, since these calls only transfer and filter pixels without
    // decoding a file.
    EXPECT_GT(allocations, 10u) << "faults must reach the transfers";
}

}  // namespace
}  // namespace qv

// Loading from several threads at once: loader threads read every fixture
// format into surfaces of their own, on devices of their own or sharing one,
// while the main thread keeps a comma-decimal locale and formats numbers
// with it; and the math functions' first call comes from several threads at
// once. tools/run-tsan.sh builds this test under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "math/math_test_hooks.h"
#include "quorvane/math/math.h"
#include "quorvane/platform/d3d9.h"
#include "platform/test_hooks.h"
#include "quorvane/surface/surface_loading.h"
#include "surface/surface_lock.h"
#include "threading/comma_locale.h"

namespace qv {
namespace {

// The device setup further down fills exactly four slots (two devices of their own, one shared by
// two loaders), so changing this count means changing that array as well.
constexpr int kLoaders = 4;
// Each round loads every fixture once into a scratch surface and once into a default-pool texture
// level.
constexpr int kRounds = 3;

// One fixture file's bytes, together with the size a surface must have to receive it.
struct Fixture {
    std::string name;
    std::vector<std::uint8_t> bytes;
    UINT width = 4;  // of the picture, when a reader accepts it
    // Files that no reader accepts keep 4 x 4, so a surface can still be made and the failing load
    // compared like any other.
    UINT height = 4;
};

// Every reader fixture and every PNG fixture, malformed ones included.
std::vector<Fixture> AllFixtures() {
    namespace fs = std::filesystem;
    const fs::path root = QV_TEST_DATA_DIR;
    std::vector<fs::path> paths;
    for (const char* folder : {"readers/bmp", "readers/dds", "readers/hdr", "readers/jpeg", "readers/pfm",
                               "readers/ppm", "readers/tga", "image/png"}) {
        // std::filesystem::directory_iterator throws if a listed folder cannot be opened, so a
        // data directory that lacks one of these folders ends the test.
        for (const fs::directory_entry& entry : fs::directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            // Sidecar files (.expect, .sh and .py) sit beside the pictures and are not loaded.
            if (entry.is_regular_file() && extension != ".expect" && extension != ".sh" && extension != ".py")
                paths.push_back(entry.path());
        }
    }
    // Directory order is unspecified, so sorting gives every run the same fixture order and the
    // same first-mismatch names.
    std::sort(paths.begin(), paths.end());
    std::vector<Fixture> fixtures;
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        // The name keeps the last folder and the file name; for example readers/bmp/a.bmp becomes
        // "bmp/a.bmp".
        Fixture f{path.parent_path().filename().string() + "/" + path.filename().string(),
                  {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
        qv::DecodedImage image;
        qv::ImageInfo info{};
        // A successful decode supplies the picture's real size; a failed one leaves the 4 x 4
        // default in place.
        if (SUCCEEDED(qv::DecodeImageFile(&image, f.bytes.data(), static_cast<std::uint32_t>(f.bytes.size()), &info,
                                          false))) {
            f.width = info.width;
            f.height = info.height;
        }
        fixtures.push_back(std::move(f));
    }
    return fixtures;
}

// The CreateDevice result is ignored, and device keeps nullptr unless the call fills it in, so
// callers check for nullptr. A NULLREF device creates resources but renders nothing.
IDirect3DDevice9* NullDevice(IDirect3D9* d3d) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_NULLREF, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                      &device);
    return device;
}

// What one load gives: its result and the surface's pixels afterwards.
struct Outcome {
    // E_FAIL stays when the scratch surface cannot be created, so that loader's outcome differs
    // from a lone load that succeeded.
    HRESULT result = E_FAIL;
    std::vector<std::uint8_t> pixels;
    // The defaulted == compares the HRESULT and every pixel byte.
    bool operator==(const Outcome&) const = default;
};

// Loads into a new lockable float surface of the picture's size.
Outcome LoadIntoScratch(IDirect3DDevice9* device, const Fixture& f) {
    Outcome out;
    IDirect3DSurface9* surface = nullptr;
    // A32B32G32R32F takes 16 bytes per pixel, and the scratch pool can always be locked by the
    // CPU.
    if (FAILED(device->CreateOffscreenPlainSurface(f.width, f.height, D3DFMT_A32B32G32R32F, D3DPOOL_SCRATCH, &surface,
                                                   nullptr)))
        return out;
    out.result = qv::LoadSurfaceFromFileInMemory(surface, nullptr, nullptr, f.bytes.data(),
                                                 static_cast<UINT>(f.bytes.size()), nullptr, qv::FilterNone, 0,
                                                 nullptr);
    D3DLOCKED_RECT locked{};
    // The surface is read even after a failed load, so whatever a failed load leaves behind must
    // also match the lone load.
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        // Only width * 16 bytes are copied from each row, because Pitch may include padding; a
        // 4-wide picture gives 64 bytes per row.
        const std::size_t rowBytes = std::size_t{f.width} * 16;
        for (UINT y = 0; y < f.height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + std::size_t{y} * locked.Pitch;
            out.pixels.insert(out.pixels.end(), row, row + rowBytes);
        }
        surface->UnlockRect();
    }
    surface->Release();
    return out;
}

// Loads into a texture level that cannot be locked, so the load goes through
// a temporary copy after a direct lock that fails with the debug output muted.
HRESULT LoadIntoDefaultPool(IDirect3DDevice9* device, const Fixture& f) {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* level = nullptr;
    // Usage 0 in D3DPOOL_DEFAULT gives a level that cannot be locked directly, so the load has to
    // take the temporary-copy path.
    HRESULT result = device->CreateTexture(f.width, f.height, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &texture,
                                           nullptr);
    // Each step runs only while result is still a success, so the first failure's HRESULT is the
    // one returned.
    if (SUCCEEDED(result)) result = texture->GetSurfaceLevel(0, &level);
    if (SUCCEEDED(result))
        result = qv::LoadSurfaceFromFileInMemory(level, nullptr, nullptr, f.bytes.data(),
                                                 static_cast<UINT>(f.bytes.size()), nullptr, qv::FilterNone, 0,
                                                 nullptr);
    if (level != nullptr) level->Release();
    if (texture != nullptr) texture->Release();
    return result;
}

// snprintf follows the process's LC_NUMERIC, so this gives "0,5" under a comma-decimal locale and
// "0.5" under "C".
std::string FormatHalf() {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    return text;
}

TEST(Concurrency, LoadsOnManyThreadsMatchALoneLoadAndLeaveTheLocaleAlone) {
    // Muting starts from a known state, and the output captured before this test is drained so
    // that only this test's lines are checked at the end.
    qv::testing::ClearRegistryValue("QuorvaneDoNotMute");
    qv::ResetDebugMute();
    qv::testing::CaptureDebugOutput(true);
    qv::testing::TakeDebugOutput();

    // Passing nullptr only queries the locale; the query may return null, in which case "C" is
    // remembered instead.
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    const std::string comma = test::UseCommaNumericLocale();
    // An empty name means no comma-decimal locale could be set, and the main thread then expects
    // the point form.
    const std::string half = comma.empty() ? "0.5" : "0,5";
    if (comma.empty()) std::printf("no comma-decimal locale: the main thread formats under \"%s\"\n", saved.c_str());

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    const std::vector<Fixture> fixtures = AllFixtures();
    // More than 50 files shows that the data directory was found and listed.
    ASSERT_GT(fixtures.size(), 50u);

    // What each file gives when it is the only load in the process.
    std::vector<Outcome> alone;
    {
        // The lone reference loads run on one device before any loader thread starts.
        IDirect3DDevice9* device = NullDevice(d3d);
        ASSERT_NE(device, nullptr);
        for (const Fixture& f : fixtures) alone.push_back(LoadIntoScratch(device, f));
        device->Release();
    }
    const auto accepted = std::count_if(alone.begin(), alone.end(), [](const Outcome& o) { return SUCCEEDED(o.result); });
    // Most fixtures have to decode, so the comparison covers successful loads and not only
    // rejections.
    ASSERT_GT(accepted, 40);

    // Loaders 0 and 1 have devices of their own; 2 and 3 share one, whose
    // last reference goes on whichever of them finishes last.
    IDirect3DDevice9* devices[kLoaders] = {NullDevice(d3d), NullDevice(d3d), NullDevice(d3d), nullptr};
    for (IDirect3DDevice9* device : {devices[0], devices[1], devices[2]}) ASSERT_NE(device, nullptr);
    // The AddRef raises the shared device's count from 1 to 2, so the two Release calls made by
    // loaders 2 and 3 balance.
    devices[3] = devices[2];
    devices[3]->AddRef();

    // Each loader writes only its own vector, so no lock is needed; the vectors are read only
    // after the joins.
    std::vector<std::vector<std::string>> mismatches(kLoaders);
    // This counts the loaders still running; the main thread keeps formatting numbers until it
    // reaches zero.
    std::atomic<int> running{kLoaders};
    std::vector<std::thread> loaders;
    for (int t = 0; t < kLoaders; ++t) {
        loaders.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < fixtures.size(); ++i) {
                    if (!(LoadIntoScratch(devices[t], fixtures[i]) == alone[i]))
                        mismatches[t].push_back(fixtures[i].name);
                    // Pixels of a default-pool level cannot be read back here, so only the HRESULT
                    // is compared with the lone load.
                    if (LoadIntoDefaultPool(devices[t], fixtures[i]) != alone[i].result)
                        mismatches[t].push_back(fixtures[i].name + " (default pool)");
                }
            }
            // Each loader drops its own reference; the shared device is destroyed by whichever of
            // loaders 2 and 3 releases last.
            devices[t]->Release();
            // The release pairs with the acquire load in the main thread's loop.
            running.fetch_sub(1, std::memory_order_release);
        });
    }

    long attempts = 0;
    long wrong = 0;
    // If a loader switched the process locale even briefly, a FormatHalf call here could see "0.5"
    // and would count as wrong.
    while (running.load(std::memory_order_acquire) > 0) {
        ++attempts;
        if (FormatHalf() != half) ++wrong;
    }
    // All threads are joined before mismatches is read and before the IDirect3D9 object, which
    // outlives every device, is released.
    for (std::thread& loader : loaders) loader.join();
    d3d->Release();

    EXPECT_EQ(wrong, 0) << "of " << attempts << " numbers formatted while the loads ran";
    // The locale name has to be the same as when the test began: the comma locale, or the saved
    // one if no comma locale was available.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), comma.empty() ? saved.c_str() : comma.c_str());
    for (int t = 0; t < kLoaders; ++t)
        EXPECT_TRUE(mismatches[t].empty()) << "loader " << t << " differs from a lone load, first on "
                                           << mismatches[t].front() << " (" << mismatches[t].size() << " in all)";
    // The direct locks of the default-pool levels fail on purpose, muted:
    // one loader's unmute must not let another's failure through.
    std::vector<std::string> lines = qv::testing::TakeDebugOutput();
    // Only runtime error lines are kept; other debug output is ignored.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.find("d3d9: (ERROR)") == std::string::npos; }),
                lines.end());
    EXPECT_TRUE(lines.empty()) << lines.size() << " runtime messages, the first: " << lines.front();
    qv::testing::CaptureDebugOutput(false);
    // The process locale is put back so that later tests format numbers as before.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Four threads each lock a default-pool level of their own 2000 times, so muted direct-lock
// failures overlap with the other threads' muting and unmuting.
TEST(Concurrency, ExpectedFailuresStayMutedWhileOtherThreadsLock) {
    qv::testing::ClearRegistryValue("QuorvaneDoNotMute");
    qv::ResetDebugMute();
    qv::testing::CaptureDebugOutput(true);
    qv::testing::TakeDebugOutput();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    IDirect3DDevice9* device = NullDevice(d3d);
    ASSERT_NE(device, nullptr);

    // Each lock of a level that cannot be locked first tries it directly,
    // muted, and then goes through a temporary copy.
    constexpr int kThreads = 4;
    constexpr int kLocks = 2000;
    // Every thread arrives at the latch, including one whose texture creation failed, so none of
    // the others waits forever.
    std::latch start(kThreads);
    // There is one counter per thread, so the increments are never shared between threads.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            IDirect3DTexture9* texture = nullptr;
            IDirect3DSurface9* level = nullptr;
            if (FAILED(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr)) ||
                FAILED(texture->GetSurfaceLevel(0, &level)))
                ++failures[t];
            start.arrive_and_wait();
            // When creation failed, level stays nullptr and the lock loop is skipped.
            for (int i = 0; level != nullptr && i < kLocks; ++i) {
                // A new SurfaceLock and region are used for each iteration, and each lock is
                // undone before the next one begins.
                qv::SurfaceLock lock;
                qv::PixelRegion region;
                if (FAILED(lock.Lock(&region, level, nullptr, nullptr))) ++failures[t];
                lock.Unlock();
            }
            if (level != nullptr) level->Release();
            if (texture != nullptr) texture->Release();
        });
    }
    for (std::thread& thread : threads) thread.join();
    device->Release();
    d3d->Release();

    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    const std::vector<std::string> lines = qv::testing::TakeDebugOutput();
    // Unlike the first test, no filter is applied here: any captured line at all fails.
    EXPECT_TRUE(lines.empty()) << lines.size() << " lines, the first: " << lines.front();
    qv::testing::CaptureDebugOutput(false);
}

// Calls a few math functions and keeps their results as bytes.
std::vector<std::uint8_t> MathResults(int seed) {
    // Each thread gets different inputs: seed 0 gives s = 0.25 and seed 3 gives s = 1.0.
    const float s = 0.25f * static_cast<float>(seed + 1);
    const qv::Vec3 axis = {1.0f, s, 2.0f};
    qv::Matrix rotation, product;
    qv::MatrixRotationAxis(&rotation, &axis, s);
    qv::MatrixMultiply(&product, &rotation, &rotation);
    qv::Vec3 normal;
    qv::Vec3Normalize(&normal, &axis);
    const qv::Quaternion q1 = {0.0f, 0.0f, 0.0f, 1.0f}, q2 = {s, 0.5f, 0.25f, 0.75f};
    qv::Quaternion slerp;
    qv::QuaternionSlerp(&slerp, &q1, &q2, 0.3f);
    qv::Vec4 transformed[3];
    const qv::Vec3 points[3] = {{1, 2, 3}, {s, -s, 0.5f}, {-1, 0, 4}};
    // The strides are the element sizes, so the three Vec3 points land in three consecutive Vec4
    // results.
    qv::Vec3TransformArray(transformed, sizeof(qv::Vec4), points, sizeof(qv::Vec3), &product, 3);
    std::vector<std::uint8_t> bytes;
    // The raw bytes are kept, so the comparison later demands bit-identical results rather than
    // nearly equal ones.
    const auto keep = [&bytes](const auto& value) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof value);
    };
    keep(product);
    keep(normal);
    keep(slerp);
    // sizeof value covers the whole array, so all three transformed vectors are kept.
    keep(transformed);
    return bytes;
}

// This returns true if any entry of the live table still equals the matching entry of the stub
// table.
bool TableHoldsAStub() {
    const qv::math::MathFunctions live = qv::math::LiveTable();
    bool stub = false;
// functions.inl expands QV_MATH once per math function, so the expression is OR-ed over every
// entry in the table.
#define QV_MATH(index, Name, Result, Params, Args) stub = stub || live.Name == qv::math::kStubFunctions.Name;
#include "math/functions.inl"
#undef QV_MATH
    return stub;
}

// Forty rounds give the first-call race many chances to show itself.
TEST(Concurrency, MathFirstCallFromManyThreadsGivesTheBoundResults) {
    constexpr int kThreads = 4;
    constexpr int kFirstCalls = 40;
    for (int round = 0; round < kFirstCalls; ++round) {
        // Each round starts from a reset dispatch, so the four threads' calls are first calls
        // again.
        qv::math::ResetMathDispatch();
        std::latch start(kThreads);
        std::vector<std::vector<std::uint8_t>> first(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // All four threads are released together, so their first calls overlap.
                start.arrive_and_wait();
                first[t] = MathResults(t);
            });
        }
        for (std::thread& thread : threads) thread.join();
        ASSERT_FALSE(TableHoldsAStub()) << "round " << round;
        // Results computed on the main thread after binding are the reference; each thread's
        // first-call bytes must equal them.
        for (int t = 0; t < kThreads; ++t) ASSERT_EQ(first[t], MathResults(t)) << "round " << round << ", thread " << t;
    }
}

}  // namespace
}  // namespace qv

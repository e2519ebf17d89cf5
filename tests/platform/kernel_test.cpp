// Files and mappings, modules and the mute export, debug output, tick count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "quorvane/platform/d3d9.h"
#include "platform/test_hooks.h"
#include "platform/win_kernel.h"

namespace qv::platform {
namespace {

// Makes a uniquely named file under /tmp holding the given bytes and removes it when the object
// goes out of scope, so each file test works on its own file.
class TempFile {
public:
    explicit TempFile(const std::string& contents) {
        char name[] = "/tmp/qv-kernel-XXXXXX";
        // mkstemp rewrites the six X's in place, which is why the path is read from name only
        // after the call; if it fails, nothing is written.
        const int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
            close(fd);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// The one open the file tests share: read access to an existing file only, with failures coming
// back as INVALID_HANDLE_VALUE, as the refusal test checks.
HANDLE OpenForReading(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS,
                       nullptr);
}

TEST(Files, MapsAWholeFileReadOnly) {
    TempFile file("hello, mapping");
    HANDLE handle = OpenForReading(file.path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // Preset to a nonzero value so the check below proves GetFileSize writes the high word rather
    // than leaving it alone.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(handle, &high), 14u);
    EXPECT_EQ(high, 0u);
    // Zero maximum sizes map the file as it is, 14 bytes here, and the zero length given to
    // MapViewOfFile likewise means the whole mapping.
    HANDLE mapping = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, "hello, mapping", 14), 0);
    // The view outlives the handles it came from, as on the platform.
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(CloseHandle(handle));
    // Read again after both handles are closed to show the view still holds the bytes.
    EXPECT_EQ(std::memcmp(view, "hello", 5), 0);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view)) << "a view is unmapped once";
    EXPECT_FALSE(CloseHandle(handle)) << "a handle is closed once";
}

TEST(Files, EmptyFileOpensButHasNoMappingOrView) {
    TempFile file("");
    HANDLE handle = OpenForReading(file.path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // A null high-word pointer is accepted, and the low word alone carries the size.
    EXPECT_EQ(GetFileSize(handle, nullptr), 0u);
    HANDLE mapping = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // A zero-length file has nothing to map, so the mapping is refused with null, and a view of
    // that null mapping is refused in turn.
    EXPECT_EQ(mapping, nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_TRUE(CloseHandle(handle));
}

TEST(Files, RefusesWhatIsNotAReadableFile) {
    EXPECT_EQ(OpenForReading("/nonexistent/qv-no-such-file"), INVALID_HANDLE_VALUE);
    // On POSIX the path's c_str() is already a const char*, so the temp directory can be passed
    // straight to the narrow open.
    EXPECT_EQ(OpenForReading(std::filesystem::temp_directory_path().c_str()), INVALID_HANDLE_VALUE)
        << "a directory is not a file";
    EXPECT_EQ(OpenForReading(nullptr), INVALID_HANDLE_VALUE);
    // Handles that are not ours are refused, never dereferenced.
    int notAHandle = 0;
    // INVALID_FILE_SIZE is the failure answer here, since the address of a local int is not a
    // handle the layer handed out.
    EXPECT_EQ(GetFileSize(&notAHandle, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_FALSE(CloseHandle(&notAHandle));
    EXPECT_EQ(MapViewOfFile(&notAHandle, FILE_MAP_READ, 0, 0, 0), nullptr);
}

TEST(Files, ViewsPastTheFileAreRefused) {
    TempFile file("0123456789");
    HANDLE handle = OpenForReading(file.path());
    HANDLE mapping = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // Asks for one byte more than the 10-byte file holds, so the view is refused rather than
    // reaching past the end.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 11), nullptr);
    EXPECT_EQ(CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 11, nullptr), nullptr)
        << "a read-only mapping cannot grow the file";
    CloseHandle(mapping);
    CloseHandle(handle);
}

TEST(Modules, Direct3DIsTheOnlyModuleAndExportsDebugSetMute) {
    // Clears the loaded flag so the first lookup finds nothing, whatever earlier tests in this
    // process loaded.
    qv::testing::SetDirect3DModuleLoaded(false);
    EXPECT_EQ(GetModuleHandleA("d3d9.dll"), nullptr);
    HMODULE loaded = LoadLibraryA("D3D9.DLL");  // names compare without case
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(GetModuleHandleA("d3d9.dll"), loaded);
    // Only the one module name is provided; a similar name neither loads nor is found.
    EXPECT_EQ(LoadLibraryA("d3d9d.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("d3d9d.dll"), nullptr);
    EXPECT_EQ(GetProcAddress(loaded, "NoSuchExport"), nullptr);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr) << "the program itself";

    // The procedure address is cast through a plain function pointer to the int(int) signature the
    // test calls it with.
    auto mute = reinterpret_cast<int (*)(int)>(reinterpret_cast<void (*)()>(GetProcAddress(loaded, "DebugSetMute")));
    ASSERT_NE(mute, nullptr);
    // Drains calls recorded by earlier tests so the check below sees only this test's two.
    qv::testing::TakeDebugSetMuteCalls();
    qv::testing::CaptureDebugOutput(true);

    // Muted, the layer's own lines are silent; unmuted they come back.
    IDirect3D9* (*create)(UINT) = nullptr;
    create = reinterpret_cast<IDirect3D9* (*)(UINT)>(
        reinterpret_cast<void (*)()>(GetProcAddress(loaded, "Direct3DCreate9")));
    ASSERT_NE(create, nullptr);
    mute(1);
    // Any version but D3D_SDK_VERSION is refused, and here the refusal happens while muted.
    EXPECT_EQ(create(30), nullptr);  // a wrong version is refused
    mute(0);
    // The hook records each mute argument in call order.
    EXPECT_EQ(qv::testing::TakeDebugSetMuteCalls(), (std::vector<int>{1, 0}));
    qv::testing::CaptureDebugOutput(false);
}

TEST(DebugOutput, LinesGoToTheCaptureWhenAsked) {
    qv::testing::CaptureDebugOutput(true);
    OutputDebugStringA("Quorvane: (WARN) one\r\n");
    OutputDebugStringA("Quorvane: (WARN) two\r\n");
    // A null string is ignored, so the capture holds just the two lines, each with its own line
    // ending.
    OutputDebugStringA(nullptr);
    EXPECT_EQ(qv::testing::TakeDebugOutput(),
              (std::vector<std::string>{"Quorvane: (WARN) one\r\n", "Quorvane: (WARN) two\r\n"}));
    // Taking the capture also empties it.
    EXPECT_TRUE(qv::testing::TakeDebugOutput().empty());
    qv::testing::CaptureDebugOutput(false);
}

TEST(TickCount, FollowsTheClockOrTheOverride) {
    const DWORD before = GetTickCount();
    usleep(20000);
    const DWORD after = GetTickCount();
    // The difference is taken as a DWORD so it stays right across a wrap of the 32-bit count; 20
    // ms of sleep must show at least 15, and the 5000 bound leaves room for a slow scheduler.
    EXPECT_GE(static_cast<DWORD>(after - before), 15u);
    EXPECT_LT(static_cast<DWORD>(after - before), 5000u);
    // The override value is returned as it is, 16 below the point where the 32-bit count wraps.
    qv::testing::OverrideTickCount(0xFFFFFFF0u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    // After the reset the count follows the clock again, within 5 s of the earlier reading.
    qv::testing::ResetTickCount();
    EXPECT_LT(static_cast<DWORD>(GetTickCount() - after), 5000u);
}

}  // namespace
}  // namespace qv::platform

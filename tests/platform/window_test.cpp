// Windows, messages, cursor, key state and the message box over SDL, on
// the X display that the suite runs under.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quorvane/platform/d3d9.h"
#include "platform/test_hooks.h"
#include "platform/win_user.h"
#include "support/prerequisite.h"

namespace qv::platform {
namespace {

std::vector<UINT> g_received;

LRESULT CALLBACK_Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_received.push_back(message);
    if (message == WM_DESTROY) {
        PostQuitMessage(3);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QV_REQUIRE(std::getenv("DISPLAY") != nullptr, "an X display (run under xvfb-run)");
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = CALLBACK_Procedure;
            windowClass.lpszClassName = "QvTestWindow";
            ASSERT_NE(RegisterClassExA(&windowClass), 0);
            EXPECT_EQ(RegisterClassExA(&windowClass), 0) << "a class is registered once";
            registered = true;
        }
        g_received.clear();
    }

    static void Drain() {
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
};

TEST_F(WindowTest, CloseDestroysAndTheQuitMessageComesLast) {
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    HWND window = CreateWindowExA(0, "QvTestWindow", "Quorvane test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                  GetDesktopWindow(), nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ShowWindow(window, SW_SHOWDEFAULT), FALSE) << "created hidden";
    EXPECT_EQ(ShowWindow(window, SW_SHOWDEFAULT), TRUE);
    Drain();
    g_received.clear();

    // A close request, as the window system sends it when the user closes
    // the window: the default handling destroys it.
    MSG close{};
    close.hwnd = window;
    close.message = WM_CLOSE;
    DispatchMessageA(&close);
    ASSERT_EQ(g_received, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    EXPECT_EQ(DispatchMessageA(&close), 0) << "the window is gone";

    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is taken once";
}

TEST_F(WindowTest, PointerOverTheWindowSendsOneSetCursorAtATime) {
    QV_REQUIRE(test::HasProgram("xdotool"), "xdotool");
    HWND window = CreateWindowExA(0, "QvTestWindow", "Quorvane pointer", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                  GetDesktopWindow(), nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWDEFAULT);
    // Many moves across the window before the program looks at its queue.
    ASSERT_EQ(std::system("for x in 10 30 50 70 90 110 130 150; do xdotool mousemove $x 100; done; sleep 0.3"), 0);
    int setCursor = 0;
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_SETCURSOR) {
            ++setCursor;
            EXPECT_EQ(message.hwnd, window);
        }
        DispatchMessageA(&message);
    }
    EXPECT_EQ(setCursor, 1);
    DestroyWindow(window);
    Drain();
}

TEST_F(WindowTest, CursorAndKeyState) {
    EXPECT_EQ(LoadCursorA(nullptr, nullptr), nullptr);
    HCURSOR previous = SetCursor(nullptr);
    EXPECT_EQ(SetCursor(previous), nullptr);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);

    qv::testing::OverrideKeyState(VK_ESCAPE, true);
    EXPECT_NE(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);
    qv::testing::OverrideKeyState(VK_ESCAPE, false);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    qv::testing::ResetKeyStates();
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0) << "nobody holds Escape on the test display";
}

TEST_F(WindowTest, DeviceOutlivesItsDestroyedWindow) {
    // Closing the window destroys it while the device still draws into it:
    // the frames after that must still be safe to draw and present.
    HWND window = CreateWindowExA(0, "QvTestWindow", "Quorvane device", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                  GetDesktopWindow(), nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 800;
    pp.BackBufferHeight = 600;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), S_OK);
    ShowWindow(window, SW_SHOWDEFAULT);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0), S_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    qv::testing::PresentedFrame frame;
    ASSERT_TRUE(qv::testing::ReadLastPresentedFrame(&frame));
    EXPECT_EQ(frame.pixels.at(0), 0x204060u);
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Presses `key` in the message box titled `caption` through the X server, as
// a user's keyboard would: waits up to ten seconds for the box, then presses
// again every 300 ms while it stays (another client may hold the focus for a
// moment). A box still open after a minute is closed, so the test fails
// instead of hanging. The presser is its own process, started before the box:
// the box is shown from a forked child, and forking while another thread of
// this process forks too can leave that child stuck on a lock.
pid_t StartPresser(const char* caption, const char* key) {
    const std::string find = std::string("xwininfo -root -tree | grep '\"") + caption + "\"' | awk '{print $1}' | head -n 1";
    const std::string command =
        "seen=; for i in $(seq 200); do id=$(" + find + "); "
        "if [ -n \"$id\" ]; then seen=1; xdotool windowfocus \"$id\" key " + key + " >/dev/null 2>&1; sleep 0.3; "
        "elif [ -n \"$seen\" ] || [ $i -gt 100 ]; then exit 0; else sleep 0.1; fi; done; "
        "id=$(" + find + "); [ -n \"$id\" ] && xdotool windowclose \"$id\" >/dev/null 2>&1; exit 0";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    return pid;
}

TEST_F(WindowTest, MessageBoxReturnMeansYesAndEscapeNo) {
#if defined(__SANITIZE_ADDRESS__)
    // SDL draws the box in a forked child of this process; under
    // AddressSanitizer that child now and then never shows it. The viewer's
    // end-to-end tests still answer the box of a sanitized viewer.
    GTEST_SKIP() << "the message box's forked child is unreliable under AddressSanitizer";
#endif
    QV_REQUIRE(test::HasProgram("xdotool") && test::HasProgram("xwininfo"), "xdotool and xwininfo");
    struct Case {
        const char* caption;
        const char* key;
        int expected;
    };
    const Case cases[] = {{"QvBoxReturn", "Return", IDYES}, {"QvBoxEscape", "Escape", IDNO}};
    for (const Case& c : cases) {
        const pid_t presser = StartPresser(c.caption, c.key);
        ASSERT_GT(presser, 0) << "cannot start the key presser";
        EXPECT_EQ(MessageBoxA(nullptr, "FullScreen?", c.caption, MB_YESNO), c.expected) << c.key;
        int status = 0;
        waitpid(presser, &status, 0);
    }
}

}  // namespace
}  // namespace qv::platform

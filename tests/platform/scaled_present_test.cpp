// A device whose window changes size after the device was made (as when a
// window manager answers a full-screen request only once the window shows):
// from then on Present scales the back buffer into the window, and the
// presented frame read back stays the 800 x 600 back buffer. Each case runs
// with the processor scaling (what a software GL gets) and with the GL
// scaling (what the others get).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_internal.h"
#include "quorvane/platform/d3d9.h"
#include "platform/test_hooks.h"
#include "platform/x11/frame_scaler.h"
#include "platform/win_user.h"
#include "support/prerequisite.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qv::platform {
namespace {

struct Vertex {
    float x, y, z;
    D3DCOLOR color;
};

constexpr UINT kWidth = 800, kHeight = 600;
constexpr D3DCOLOR kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u, kRed = 0xFFFF0000u;

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Who draws and who scales: the GL renderer scaling with the GL or on the
// processor, or the processor renderer, which scales on the processor.
struct ScaledCase {
    const char* name;
    const char* renderer;
    bool processorScaling;
};

class ScaledPresentTest : public ::testing::TestWithParam<ScaledCase> {
protected:
    void SetUp() override {
        QV_REQUIRE(std::getenv("DISPLAY") != nullptr, "an X display (run under xvfb-run)");
        qv::testing::SetRegistryString("QuorvaneRenderer", GetParam().renderer);
        qv::testing::AllowProcessorScaling(GetParam().processorScaling);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Procedure;
        windowClass.lpszClassName = "QvScaledPresent";
        RegisterClassExA(&windowClass);  // once per process; later calls fail harmlessly
        window_ = CreateWindowExA(0, "QvScaledPresent", "Quorvane scaled", WS_OVERLAPPEDWINDOW, 0, 0, kWidth,
                                  kHeight, GetDesktopWindow(), nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        ASSERT_NO_FATAL_FAILURE(CreateDevice(TRUE));
        ShowWindow(window_, SW_SHOWDEFAULT);
    }

    void CreateDevice(BOOL windowed) {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = windowed;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_),
                  S_OK);
        ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), S_OK);
        ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
        ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), S_OK);
        // The top-right quarter of the picture.
        const Vertex quad[] = {{0, 0, 0.5f, kGreen}, {0, 1, 0.5f, kGreen}, {1, 0, 0.5f, kGreen}, {1, 1, 0.5f, kGreen}};
        ASSERT_EQ(device_->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                              D3DPOOL_MANAGED, &quad_, nullptr),
                  S_OK);
        void* data = nullptr;
        ASSERT_EQ(quad_->Lock(0, 0, &data, 0), S_OK);
        std::memcpy(data, quad, sizeof quad);
        ASSERT_EQ(quad_->Unlock(), S_OK);
    }
    void TearDown() override {
        qv::testing::AllowProcessorScaling(true);
        qv::testing::ClearRegistryValue("QuorvaneRenderer");
        if (quad_) quad_->Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        if (window_) DestroyWindow(window_);
    }

    // Draws the quad over `background` and presents; the frame read back.
    qv::testing::PresentedFrame DrawAndPresent(D3DCOLOR background) {
        qv::testing::PresentedFrame frame;
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0), S_OK);
        EXPECT_EQ(device_->BeginScene(), S_OK);
        EXPECT_EQ(device_->SetStreamSource(0, quad_, 0, sizeof(Vertex)), S_OK);
        EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
        EXPECT_EQ(device_->EndScene(), S_OK);
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
        EXPECT_TRUE(qv::testing::ReadLastPresentedFrame(&frame));
        return frame;
    }

    static std::uint32_t At(const qv::testing::PresentedFrame& frame, UINT x, UINT y) {
        return frame.pixels.at(std::size_t{y} * frame.width + x);
    }

    // What the window shows on the screen, as the X server has it: top row
    // first, 0xRRGGBB.
    std::vector<std::uint32_t> WindowPixels(int width, int height) const {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(qv::platform::SdlWindowOf(window_), &info) || info.subsystem != SDL_SYSWM_X11)
            return {};
        XSync(info.info.x11.display, False);
        XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        std::vector<std::uint32_t> pixels(std::size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[std::size_t(y) * width + x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
        XDestroyImage(image);
        return pixels;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DVertexBuffer9* quad_ = nullptr;
};

TEST_P(ScaledPresentTest, AWindowThatGrowsShowsTheBackBufferScaledAndReadsBackUnscaled) {
    qv::testing::PresentedFrame frame = DrawAndPresent(kBlue);
    ASSERT_EQ(frame.width, kWidth);
    EXPECT_EQ(At(frame, 100, 500), 0x0000FFu);

    // 16:10, wider than the picture: bars of 80 columns on each side of a
    // 960 x 720 picture.
    SDL_Window* sdl = qv::platform::SdlWindowOf(window_);
    ASSERT_NE(sdl, nullptr);
    SDL_SetWindowSize(sdl, 1120, 720);
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(sdl, &width, &height);
    ASSERT_EQ(width, 1120);
    ASSERT_EQ(height, 720);

    // The first frame after the change was drawn before Present saw it; it is
    // still presented whole. So is the next one.
    for (D3DCOLOR background : {kRed, kBlue}) {
        frame = DrawAndPresent(background);
        ASSERT_EQ(frame.width, kWidth);
        ASSERT_EQ(frame.height, kHeight);
        EXPECT_EQ(At(frame, 100, 500), background & 0xFFFFFFu);
        EXPECT_EQ(At(frame, 700, 100), 0x00FF00u) << "the top-right quarter";

        const std::vector<std::uint32_t> shown = WindowPixels(width, height);
        ASSERT_EQ(shown.size(), std::size_t(width) * height);
        const auto seen = [&](int x, int y) { return shown[std::size_t(y) * width + x]; };
        EXPECT_EQ(seen(79, 360), 0u) << "left bar";
        EXPECT_EQ(seen(1040, 360), 0u) << "right bar";
        EXPECT_EQ(seen(82, 700), background & 0xFFFFFFu) << "the picture's lower-left corner";
        EXPECT_EQ(seen(1037, 20), 0x00FF00u) << "the picture's upper-right corner";
        EXPECT_EQ(seen(560, 370), background & 0xFFFFFFu) << "just below the picture's centre";
        if (GetParam().processorScaling) {
            // The processor's scaling shows exactly the scaler's picture of
            // the frame, blended edges included.
            FrameScaler scaler;
            scaler.Prepare(kWidth, kHeight, 960, 720);
            std::vector<std::uint32_t> expected(960 * 720);
            scaler.Scale(reinterpret_cast<const std::uint8_t*>(frame.pixels.data()), 4 * kWidth,
                         reinterpret_cast<std::uint8_t*>(expected.data()), 4 * 960);
            int differing = 0;
            for (int y = 0; y < 720; ++y)
                for (int x = 0; x < 960; ++x)
                    differing += seen(80 + x, y) != (expected[std::size_t(y) * 960 + x] & 0xFFFFFFu);
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_P(ScaledPresentTest, FullScreenWithoutTheModeCoversTheDisplayAndGivesTheWindowBack) {
    quad_->Release();
    quad_ = nullptr;
    device_->Release();
    device_ = nullptr;
    SDL_Window* sdl = qv::platform::SdlWindowOf(window_);
    ASSERT_NE(sdl, nullptr);
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    if (display.w == static_cast<int>(kWidth) && display.h == static_cast<int>(kHeight))
        GTEST_SKIP() << "the display has an 800 x 600 mode";

    ASSERT_NO_FATAL_FAILURE(CreateDevice(FALSE));
    const qv::testing::PresentedFrame frame = DrawAndPresent(kBlue);
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(At(frame, 700, 100), 0x00FF00u);
    int x = -1, y = -1, width = 0, height = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(x, display.x);
    EXPECT_EQ(y, display.y);
    EXPECT_EQ(width, display.w);
    EXPECT_EQ(height, display.h);

    quad_->Release();
    quad_ = nullptr;
    device_->Release();
    device_ = nullptr;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, static_cast<int>(kWidth));
    EXPECT_EQ(height, static_cast<int>(kHeight));
}

INSTANTIATE_TEST_SUITE_P(ScaledBy, ScaledPresentTest,
                         ::testing::Values(ScaledCase{"Processor", "opengl", true}, ScaledCase{"GL", "opengl", false},
                                           ScaledCase{"ProcessorRenderer", "processor", true}),
                         [](const ::testing::TestParamInfo<ScaledCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::platform

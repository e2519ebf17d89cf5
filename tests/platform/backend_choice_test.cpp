// The renderer and presenter choices from what the platform reports, and the
// backend seam: null backends report nothing, and installing null puts the
// real backend back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorvane/platform/d3d9.h"
#include "platform/backend_choice.h"
#include "platform/backends.h"
#include "platform/test_hooks.h"
#include "platform/win_kernel.h"
#include "platform/win_registry.h"
#include "platform/win_user.h"

namespace qv::platform {
namespace {

struct RendererCase {
    bool display;
    const char* rendererSwitch;
    bool glContext;
    const char* glRenderer;
    RendererKind expected;
};

// Each row gives the inputs a RendererReport carries and the kind ChooseRenderer must pick. The
// rows show that without a display only the "null" switch yields anything but None, and that
// switch names match in any letter case. A GL name of llvmpipe, softpipe or swrast falls to the
// processor unless the switch is "opengl". A context whose renderer name is empty counts as a GPU.
TEST(BackendChoice, RendererFollowsTheDisplayTheGlDriverAndTheRegistrySwitch) {
    // Renderer strings as a GL driver reports them; the three software ones differ in where the
    // rasterizer's name appears.
    constexpr const char* kLlvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    constexpr const char* kSoftpipe = "softpipe";
    constexpr const char* kSwrast = "Software Rasterizer (swrast)";
    constexpr const char* kHardware = "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)";
    const RendererCase cases[] = {
        // No switch: a GPU's GL, else the processor.
        {true, "", true, kHardware, RendererKind::OpenGL},
        {true, "", true, kLlvmpipe, RendererKind::Processor},
        {true, "", true, kSoftpipe, RendererKind::Processor},
        {true, "", true, kSwrast, RendererKind::Processor},
        {true, "", false, "", RendererKind::Processor},  // no GL context at all
        {true, "", true, "", RendererKind::OpenGL},      // a driver that names itself nothing
        {false, "", false, "", RendererKind::None},
        // "opengl" keeps the GL, even a software one.
        {true, "opengl", true, kLlvmpipe, RendererKind::OpenGL},
        {true, "OpenGL", true, kHardware, RendererKind::OpenGL},
        {false, "opengl", false, "", RendererKind::None},
        // "processor" draws on the processor, even beside a GPU.
        {true, "processor", true, kHardware, RendererKind::Processor},
        {true, "PROCESSOR", false, "", RendererKind::Processor},
        {false, "processor", false, "", RendererKind::None},
        // "null" needs no display.
        {true, "null", true, kHardware, RendererKind::Null},
        {false, "NULL", false, "", RendererKind::Null},
        // A name this version does not know leaves the usual choice.
        {true, "vulkan", true, kHardware, RendererKind::OpenGL},
        {true, "vulkan", true, kLlvmpipe, RendererKind::Processor},
        {false, "vulkan", false, "", RendererKind::None},
        {true, "nul", true, kHardware, RendererKind::OpenGL},
    };
    // The rows are unnamed, so the failure message prints every input to identify the row.
    for (const RendererCase& c : cases) {
        RendererReport report;
        report.display = c.display;
        report.rendererSwitch = c.rendererSwitch;
        report.glContext = c.glContext;
        report.glRenderer = c.glRenderer;
        EXPECT_EQ(ChooseRenderer(report), c.expected)
            << "display " << c.display << ", switch \"" << c.rendererSwitch << "\", GL context " << c.glContext
            << " \"" << c.glRenderer << "\"";
    }
}

// An empty switch counts as known, meaning no switch was set. Matching ignores case but not
// spaces, prefixes or extra letters, so "nul", "processors" and " opengl" are all unknown.
TEST(BackendChoice, OnlyUnknownSwitchesAreReported) {
    for (const char* known : {"", "null", "Null", "opengl", "OPENGL", "processor", "Processor"})
        EXPECT_FALSE(IsUnknownRendererSwitch(known)) << known;
    for (const char* unknown : {"vulkan", "nul", "gl", "processors", " opengl"})
        EXPECT_TRUE(IsUnknownRendererSwitch(unknown)) << unknown;
}

// One row of the presenter table: the PresenterReport inputs and the PresenterKind that
// ChoosePresenter must return.
struct PresenterCase {
    bool scaled;
    const char* glRenderer;
    bool xSharedMemory;
    bool switchOn;
    PresenterKind expected;
};

// ProcessorScaled comes out for just one combination in these rows: a scaled frame, a software GL
// name, X shared memory and the switch on. Dropping any one of the last three gives GlScaled, and
// an unscaled frame is Swap whatever the rest says.
TEST(BackendChoice, PresenterScalesOnTheProcessorOnlyForASoftwareGlWithSharedMemory) {
    constexpr const char* kLlvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    constexpr const char* kSoftpipe = "softpipe";
    constexpr const char* kHardware = "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)";
    const PresenterCase cases[] = {
        // Unscaled frames are swapped, whatever the driver.
        {false, kLlvmpipe, true, true, PresenterKind::Swap},
        {false, kHardware, true, true, PresenterKind::Swap},
        {false, "", false, false, PresenterKind::Swap},
        // Scaled: the processor for Mesa's software rasterizers with shared memory.
        {true, kLlvmpipe, true, true, PresenterKind::ProcessorScaled},
        {true, kSoftpipe, true, true, PresenterKind::ProcessorScaled},
        {true, kLlvmpipe, false, true, PresenterKind::GlScaled},  // remote X server
        {true, kLlvmpipe, true, false, PresenterKind::GlScaled},  // switched off
        {true, kHardware, true, true, PresenterKind::GlScaled},
        {true, "", true, true, PresenterKind::GlScaled},  // a driver that names itself nothing
    };
    // Each row gets a fresh report, so no field carries over from the previous case.
    for (const PresenterCase& c : cases) {
        PresenterReport report;
        report.frameScaled = c.scaled;
        report.glRenderer = c.glRenderer;
        report.xSharedMemory = c.xSharedMemory;
        report.processorScalingSwitch = c.switchOn;
        EXPECT_EQ(ChoosePresenter(report), c.expected)
            << "scaled " << c.scaled << ", GL \"" << c.glRenderer << "\", shm " << c.xSharedMemory
            << ", switch " << c.switchOn;
    }
}

TEST(BackendSeam, NullBackendsReportNothingAndNullRestoresTheRealOnes) {
    // The value is seeded through the test hook and must then be found by the real registry
    // backend under HKEY_LOCAL_MACHINE\Software\Direct3D, as the open and query below check.
    qv::testing::SetRegistryDword("BackendSeamProbe", 7);
    HKEY key = nullptr;
    // The key is opened before the backends are swapped, so the same handle is queried under the
    // null registry and again after the real one returns.
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Direct3D", &key), ERROR_SUCCESS);
    DWORD value = 0, size = sizeof value;
    ASSERT_EQ(RegQueryValueExA(key, "BackendSeamProbe", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);

    // Each install returns the backend it replaced; three are kept for restoring, while the
    // processor's return is dropped because installing nullptr later brings back the real
    // processor.
    RegistryBackend* registry = InstallRegistryBackend(&NullRegistry());
    InstallProcessorBackend(&NullProcessor());
    KernelBackend* kernel = InstallKernelBackend(&NullKernel());
    InputBackend* input = InstallInputBackend(&NullInput());

    // Through the null registry the same open key answers as if the value did not exist.
    EXPECT_EQ(RegQueryValueExA(key, "BackendSeamProbe", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The leaf starts nonzero; the test checks only that Cpuid reports failure.
    CpuidResult leaf{1, 1, 1, 1};
    EXPECT_FALSE(Cpuid(0, &leaf));
    EXPECT_EQ(ProcessorFeatures(), 0u);
    EXPECT_FALSE(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE));
    // GetSystemInfo mixes sources: the architecture comes from the processor backend and reads
    // unknown, while the page size still comes from elsewhere and stays positive.
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_UNKNOWN);
    EXPECT_GT(info.dwPageSize, 0u);  // the memory answers are not the processor's
    // The null kernel's clock reads zero and the null input backend reports no key down.
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);

    // Each install hands back what it replaced, so the previous state returns.
    EXPECT_EQ(InstallRegistryBackend(registry), &NullRegistry());
    // Installing nullptr restores the real processor, which the next check confirms by comparing
    // addresses.
    EXPECT_EQ(InstallProcessorBackend(nullptr), &NullProcessor());
    EXPECT_EQ(InstallKernelBackend(kernel), &NullKernel());
    EXPECT_EQ(InstallInputBackend(input), &NullInput());
    EXPECT_EQ(&Processor(), &RealProcessor());
    // Value and size are reset so the coming read must write them again for the check of 7 to
    // pass.
    value = 0;
    size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, "BackendSeamProbe", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
#if defined(__x86_64__)
    // SSE2 belongs to every x86-64 processor, so the real backend must report it once restored.
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
#endif
    // Removing the seeded value keeps later tests from seeing it.
    qv::testing::ClearRegistryValue("BackendSeamProbe");
    RegCloseKey(key);
}

// Without a display, windows cannot be made and no box is shown: every call
// answers as it does on a machine without one.
TEST(BackendSeam, NullDisplayMakesNoWindowAndShowsNoBox) {
    DisplayBackend* previous = InstallDisplayBackend(&NullDisplay());
    // While capture is on, debug output lines are collected for TakeDebugOutput instead of being
    // lost.
    qv::testing::CaptureDebugOutput(true);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "NullDisplayProbe";
    // Registering the class still succeeds under the null display; only window creation fails.
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(CreateWindowExA(0, "NullDisplayProbe", "probe", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
    // The failed create must leave exactly one debug line, naming the call and the missing
    // display.
    const std::vector<std::string> lines = qv::testing::TakeDebugOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("CreateWindowExA: no display"), std::string::npos) << lines[0];
    // Zero is neither IDYES nor IDNO: no box was shown and no answer was given.
    EXPECT_EQ(MessageBoxA(nullptr, "FullScreen?", "Quorvane", MB_YESNO), 0);
    MSG message{};
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    qv::testing::CaptureDebugOutput(false);
    // Capture is turned off before the previous display backend is reinstalled, leaving both as
    // they were.
    InstallDisplayBackend(previous);
}

// A switch this version does not know is said once, on one line, and the
// usual choice stands (here: no display, so no HAL device).
TEST(BackendSeam, UnknownRendererSwitchIsReportedOnceAndIgnored) {
    qv::testing::SetRegistryString("QuorvaneRenderer", "vulkan");
    DisplayBackend* previous = InstallDisplayBackend(&NullDisplay());
    qv::testing::CaptureDebugOutput(true);
    // The switch is set before Direct3DCreate9, and CreateDevice is expected to read it.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // Two attempts on one IDirect3D9 show that the unknown switch is warned about only once, not
    // once per device.
    for (int attempt = 0; attempt < 2; ++attempt) {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        IDirect3DDevice9* device = nullptr;
        // With no display the usual choice is None, so the HAL device is unavailable and the out
        // pointer stays null.
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3DERR_NOTAVAILABLE);
        EXPECT_EQ(device, nullptr);
    }
    d3d->Release();
    int warnings = 0;
    // Only lines naming the switch are counted; other debug output, such as the missing-display
    // line, is ignored.
    for (const std::string& line : qv::testing::TakeDebugOutput()) {
        if (line.find("QuorvaneRenderer") == std::string::npos) continue;
        ++warnings;
        EXPECT_NE(line.find("\"vulkan\""), std::string::npos) << line;
        // rfind with position 0 matches only at the start, so this checks the line begins with the
        // warning prefix.
        EXPECT_EQ(line.rfind("Quorvane: (WARN) ", 0), 0u) << line;
    }
    EXPECT_EQ(warnings, 1);
    qv::testing::CaptureDebugOutput(false);
    InstallDisplayBackend(previous);
    qv::testing::ClearRegistryValue("QuorvaneRenderer");
}

// The registry switch gives a HAL device that runs a program's frames
// without drawing: every call succeeds and no frame is shown.
TEST(BackendSeam, NullRendererSwitchGivesAHalDeviceThatDrawsNothing) {
    // No display backend is swapped in here; the "null" switch needs no display, so CreateDevice
    // succeeds even without one.
    qv::testing::SetRegistryString("QuorvaneRenderer", "null");
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), S_OK);
    // The parameters left width and height at zero, and CreateDevice writes the chosen 800 x 600
    // back into pp.
    EXPECT_EQ(pp.BackBufferWidth, 800u);
    EXPECT_EQ(pp.BackBufferHeight, 600u);

    IDirect3DVertexBuffer9* buffer = nullptr;
    // Three vertices of 16 bytes each: 12 for the XYZ floats and 4 for the diffuse colour.
    ASSERT_EQ(device->CreateVertexBuffer(3 * 16, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED,
                                         &buffer, nullptr),
              S_OK);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), S_OK);
    // Zeroed vertices make a degenerate triangle; the draw only has to be accepted.
    std::memset(data, 0, 3 * 16);
    ASSERT_EQ(buffer->Unlock(), S_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0), S_OK);
    EXPECT_EQ(device->BeginScene(), S_OK);
    EXPECT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), S_OK);
    EXPECT_EQ(device->SetStreamSource(0, buffer, 0, 16), S_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
    EXPECT_EQ(device->EndScene(), S_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    qv::testing::PresentedFrame frame;
    // Every call above returned S_OK, yet no presented frame can be read back.
    EXPECT_FALSE(qv::testing::ReadLastPresentedFrame(&frame));

    buffer->Release();
    device->Release();
    d3d->Release();
    qv::testing::ClearRegistryValue("QuorvaneRenderer");
}

}  // namespace
}  // namespace qv::platform

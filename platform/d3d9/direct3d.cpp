// The Direct3D object: capabilities and device creation.
#include <mutex>
#include <string>

#include "platform/backend_choice.h"
#include "platform/backends.h"
#include "platform/d3d9/objects.h"
#include "platform/d3d9/renderer.h"
#include "platform/platform_internal.h"
#include "platform/win_kernel.h"
#include "platform/win_registry.h"

namespace qv::platform {

// Fills one fixed capability set, the same for HAL and NULLREF apart from DeviceType; the struct
// is zeroed first, so every field not set below reads as zero.
void FillCaps(D3DDEVTYPE type, D3DCAPS9* caps) {
    *caps = {};
    caps->DeviceType = type;
    caps->AdapterOrdinal = 0;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_DRAWPRIMITIVES2;
    caps->MaxTextureWidth = 16384;
    caps->MaxTextureHeight = 16384;
    caps->MaxPrimitiveCount = 0x00FFFFFF;
    caps->MaxVertexIndex = 0x00FFFFFF;
    caps->MaxStreams = 1;
    caps->MaxStreamStride = 255;
}

// The reference is taken before the pointer goes out, so the caller owns it and must release it;
// any other interface clears the out pointer.
HRESULT Direct3D::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3D9) {
        AddRef();
        *object = static_cast<IDirect3D9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// One adapter only; GetDeviceCaps and CreateDevice reject every ordinal but 0.
UINT Direct3D::GetAdapterCount() { return 1; }

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) {
    if (caps == nullptr || adapter != 0) return D3DERR_INVALIDCALL;
    // Only HAL and NULLREF have capabilities; a valid call for any other type is answered with
    // NOTAVAILABLE rather than INVALIDCALL.
    if (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_NULLREF) return D3DERR_NOTAVAILABLE;
    FillCaps(deviceType, caps);
    return D3D_OK;
}

namespace {

// The depth formats accepted for an automatic depth-stencil buffer; any other format with
// EnableAutoDepthStencil set fails CreateDevice with INVALIDCALL.
bool IsDepthFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D32:
        case D3DFMT_D15S1:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
        case D3DFMT_D16:
        case D3DFMT_D32F_LOCKABLE:
        case D3DFMT_D24FS8: return true;
        default: return false;
    }
}

// One line on standard error, the first time a process meets a renderer
// switch it does not know; the usual choice then stands.
void WarnUnknownRendererSwitch(const std::string& value) {
    // call_once keeps the warning to one line per process, however many devices are created or
    // threads race here.
    static std::once_flag once;
    std::call_once(once, [&] {
        std::string line = "Quorvane: (WARN) registry value QuorvaneRenderer \"" + value +
                           "\" names no renderer (null, opengl, processor); ignored\r\n";
        OutputDebugStringA(line.c_str());
    });
}

}  // namespace

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD /*behaviorFlags*/,
                               D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice9** device) {
    if (device == nullptr || presentationParameters == nullptr || adapter != 0) {
        Direct3DDebugLineAlways("CreateDevice: missing presentation parameters or device pointer, or no adapter %u",
                                adapter);
        return D3DERR_INVALIDCALL;
    }
    *device = nullptr;
    // Defaults are applied to a copy, so a failed call leaves the caller's parameters untouched;
    // the copy is written back only once a device is made.
    D3DPRESENT_PARAMETERS parameters = *presentationParameters;
    if (parameters.EnableAutoDepthStencil && !IsDepthFormat(parameters.AutoDepthStencilFormat)) {
        Direct3DDebugLineAlways("CreateDevice: AutoDepthStencilFormat 0x%08X is not a depth format",
                                static_cast<unsigned>(parameters.AutoDepthStencilFormat));
        return D3DERR_INVALIDCALL;
    }
    std::unique_ptr<Renderer> renderer;
    switch (deviceType) {
        // NULLREF draws nothing, so a zero back-buffer size only needs to become 1 x 1.
        case D3DDEVTYPE_NULLREF:
            // No window, no display, no OpenGL: resources only.
            if (parameters.BackBufferWidth == 0) parameters.BackBufferWidth = 1;
            if (parameters.BackBufferHeight == 0) parameters.BackBufferHeight = 1;
            break;
        case D3DDEVTYPE_HAL: {
            // A zero width or height on HAL becomes 800 x 600, which the caller then sees in its
            // parameters.
            if (parameters.BackBufferWidth == 0) parameters.BackBufferWidth = 800;
            if (parameters.BackBufferHeight == 0) parameters.BackBufferHeight = 600;
            RendererReport report;
            const char* noDisplay = nullptr;
            // When no display can be had, noDisplay is given a reason, which later becomes the
            // message if no renderer is made.
            report.display = StartVideo(&noDisplay);
            RegistryValue value;
            // Only a string value counts as a switch; a missing value or one of another type
            // leaves the switch empty.
            if (Registry().Read("QuorvaneRenderer", &value) && value.type == REG_SZ)
                report.rendererSwitch = value.data.c_str();
            if (IsUnknownRendererSwitch(report.rendererSwitch)) WarnUnknownRendererSwitch(report.rendererSwitch);
            // The GL driver is asked about only when the choice depends on it.
            if (report.display && ChooseRenderer(report) != RendererKind::Null &&
                (report.rendererSwitch.empty() || IsUnknownRendererSwitch(report.rendererSwitch)))
                report.glContext = ProbeOpenGl(&report.glRenderer);
            // The renderer factories may set or extend this reason when they fail.
            std::string why = noDisplay != nullptr ? noDisplay : "";
            // The device window wins over the focus window when both are given.
            HWND window = parameters.hDeviceWindow ? parameters.hDeviceWindow : focusWindow;
            // Chosen again because the report may now hold the OpenGL probe's result, which can
            // change the choice made above.
            switch (ChooseRenderer(report)) {
                case RendererKind::Null:
                    renderer = CreateNullRenderer();
                    break;
                case RendererKind::OpenGL:
                    renderer = CreateOpenGLRenderer(window, parameters, &why);
                    break;
                case RendererKind::Processor:
                    renderer = CreateProcessorRenderer(window, parameters, DefaultProcessorRendererOptions(), &why);
                    break;
                // None leaves the renderer null, so the check below fails the call with
                // NOTAVAILABLE.
                case RendererKind::None:
                    break;
            }
            if (!renderer) {
                Direct3DDebugLineAlways("CreateDevice: no HAL device: %s", why.c_str());
                return D3DERR_NOTAVAILABLE;
            }
            break;
        }
        default:
            Direct3DDebugLineAlways("CreateDevice: device type %u is not available (only HAL and NULLREF)",
                                    static_cast<unsigned>(deviceType));
            return D3DERR_NOTAVAILABLE;
    }
    *presentationParameters = parameters;  // the platform reports the sizes it chose
    *device = new Device(this, deviceType, parameters, std::move(renderer));
    return D3D_OK;
}

}  // namespace qv::platform

// Any SDK version other than the one compiled against yields null; on success the caller holds the
// object's single starting reference.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    qv::platform::MarkDirect3DModuleLoaded();
    return new qv::platform::Direct3D();
}

// Quorvane's headers first, X11's after them: Quorvane leaves no macro
// behind that X11's declarations would meet.
#include <quorvane/quorvane.h>

#if defined(TRUE) || defined(FALSE) || defined(INVALID_HANDLE_VALUE)
#error "quorvane/quorvane.h defines TRUE, FALSE or INVALID_HANDLE_VALUE without the opt-in header"
#endif

namespace {
// Named before X11 makes None a macro.
bool Succeeded(const qv::LoadError& error) { return error.cause == qv::LoadErrorCause::None; }
}  // namespace

#include <X11/Xlib.h>
#include <X11/Xmd.h>

bool LoadedWithQuorvaneFirst(const char* file) {
    IDirect3DDevice9* device = nullptr;
    if (qv::FAILED(qv::CreateHeadlessDevice(&device))) return false;
    IDirect3DSurface9* surface = nullptr;
    device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    const qv::HRESULT loaded = qv::LoadSurfaceFromFile(surface, nullptr, nullptr, file, nullptr, qv::FilterPoint, 0, nullptr);
    surface->Release();
    device->Release();
    const BOOL x11Flag = False;
    return qv::SUCCEEDED(loaded) && Succeeded(qv::GetLastLoadError()) && x11Flag == 0;
}

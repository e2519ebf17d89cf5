// A NULLREF device with its Direct3D object, in one call.
#include "quorvane/platform/d3d9.h"
#include "quorvane/platform/win_types_global.h"

namespace qv {

HRESULT CreateHeadlessDevice(IDirect3DDevice9** device) {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == nullptr) return E_FAIL;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 1;
    parameters.BackBufferHeight = 1;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    const HRESULT result = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_NULLREF, nullptr,
                                             D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, device);
    // The device keeps its own reference to the Direct3D object.
    d3d->Release();
    if (FAILED(result)) *device = nullptr;
    return result;
}

}  // namespace qv

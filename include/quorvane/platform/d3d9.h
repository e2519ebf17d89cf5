// Direct3D 9 style object interfaces: the Direct3D object, the device,
// surfaces, textures and vertex buffers. Every object is a counted reference.
//
// platform/ implements them twice over one resource core: a HAL device that
// draws through OpenGL into an SDL window, and a NULLREF device with no
// window and no GL at all, on which every resource operation works and
// drawing does nothing (for headless tools, tests and other programs).
#pragma once

#include "quorvane/platform/d3d9_types.h"
#include "quorvane/platform/win_types.h"

// Interface identifiers used with QueryInterface and GetContainer.
inline constexpr qv::IID IID_IUnknown = {0x51a0c1e0u, 0x3f2b, 0x4b7e, {0x9a, 0x11, 0x7c, 0x2d, 0x40, 0x01, 0x00, 0x00}};
// QueryInterface and GetContainer match these through qv::GUID's operator==, which compares all
// four fields, so each identifier here must differ from every other in some field.
inline constexpr qv::IID IID_IDirect3D9 = {0x51a0c1e0u, 0x3f2b, 0x4b7e, {0x9a, 0x11, 0x7c, 0x2d, 0x40, 0x01, 0x00, 0x01}};
inline constexpr qv::IID IID_IDirect3DDevice9 = {0x51a0c1e0u, 0x3f2b, 0x4b7e, {0x9a, 0x11, 0x7c, 0x2d, 0x40, 0x01, 0x00, 0x02}};
inline constexpr qv::IID IID_IDirect3DResource9 = {0x51a0c1e0u, 0x3f2b, 0x4b7e, {0x9a, 0x11, 0x7c, 0x2d, 0x40, 0x01, 0x00, 0x03}};
inline constexpr qv::IID IID_IDirect3DSurface9 = {0x51a0c1e0u, 0x3f2b, 0x4b7e, {0x9a, 0x11, 0x7c, 0x2d, 0x40, 0x01, 0x00, 0x04}};
inline constexpr qv::IID IID_IDirect3DBaseTexture9 = {0x51a0c1e0u, 0x3f2b, 0x4b7e, {0x9a, 0x11, 0x7c, 0x2d, 0x40, 0x01, 0x00, 0x05}};
inline constexpr qv::IID IID_IDirect3DTexture9 = {0x51a0c1e0u, 0x3f2b, 0x4b7e, {0x9a, 0x11, 0x7c, 0x2d, 0x40, 0x01, 0x00, 0x06}};
inline constexpr qv::IID IID_IDirect3DVertexBuffer9 = {0x51a0c1e0u, 0x3f2b, 0x4b7e, {0x9a, 0x11, 0x7c, 0x2d, 0x40, 0x01, 0x00, 0x07}};

// Declared ahead so that IDirect3D9::CreateDevice and the resource interfaces can name the device,
// and the device can name the resources, before their definitions.
class IDirect3DDevice9;
class IDirect3DSurface9;
class IDirect3DTexture9;
class IDirect3DVertexBuffer9;

// The counted-reference root of every interface below. An object is ended through Release, since
// its destructor is not public.
class IUnknown {
public:
    virtual qv::HRESULT QueryInterface(qv::REFIID riid, void** object) = 0;
    virtual qv::ULONG AddRef() = 0;
    virtual qv::ULONG Release() = 0;

protected:
    // Protected and non-virtual, so code outside the hierarchy cannot delete an object through an
    // interface pointer. Each derived interface repeats this, so none of them can be deleted
    // either.
    ~IUnknown() = default;
};

// The object that Direct3DCreate9 returns: it reports adapters and capabilities and makes devices.
class IDirect3D9 : public IUnknown {
public:
    virtual qv::UINT GetAdapterCount() = 0;
    virtual qv::HRESULT GetDeviceCaps(qv::UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) = 0;
    // The new device comes back through `device`. `deviceType` chooses between the HAL device and
    // the NULLREF device described above.
    virtual qv::HRESULT CreateDevice(qv::UINT adapter, D3DDEVTYPE deviceType, qv::HWND focusWindow,
                                 qv::DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentationParameters,
                                 IDirect3DDevice9** device) = 0;

protected:
    ~IDirect3D9() = default;
};

class IDirect3DDevice9 : public IUnknown {
public:
    virtual qv::HRESULT GetDirect3D(IDirect3D9** d3d) = 0;
    virtual qv::HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    // `dirtyRegion` points to qv::RGNDATA, an incomplete type, so it can be passed on but never
    // read through.
    virtual qv::HRESULT Present(const qv::RECT* sourceRect, const qv::RECT* destRect, qv::HWND destWindowOverride,
                            const qv::RGNDATA* dirtyRegion) = 0;
    // `usage` takes the D3DUSAGE_* bits and `pool` takes a D3DPOOL; the texture comes back through
    // `texture`.
    virtual qv::HRESULT CreateTexture(qv::UINT width, qv::UINT height, qv::UINT levels, qv::DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                  qv::HANDLE* sharedHandle) = 0;
    virtual qv::HRESULT CreateVertexBuffer(qv::UINT length, qv::DWORD usage, qv::DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, qv::HANDLE* sharedHandle) = 0;
    virtual qv::HRESULT CreateRenderTarget(qv::UINT width, qv::UINT height, D3DFORMAT format,
                                       D3DMULTISAMPLE_TYPE multiSample, qv::DWORD multisampleQuality,
                                       qv::BOOL lockable, IDirect3DSurface9** surface,
                                       qv::HANDLE* sharedHandle) = 0;
    virtual qv::HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const qv::RECT* sourceRect,
                                  IDirect3DSurface9* destSurface, const qv::POINT* destPoint) = 0;
    // `filter` is a D3DTEXTUREFILTERTYPE, not one of the qv Filter* words of the loading
    // functions: D3DTEXF_NONE is 0, where FilterNone is 1.
    virtual qv::HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const qv::RECT* sourceRect,
                                IDirect3DSurface9* destSurface, const qv::RECT* destRect,
                                D3DTEXTUREFILTERTYPE filter) = 0;
    virtual qv::HRESULT CreateOffscreenPlainSurface(qv::UINT width, qv::UINT height, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DSurface9** surface,
                                                qv::HANDLE* sharedHandle) = 0;
    // BeginScene and EndScene bracket the drawing calls of one frame.
    virtual qv::HRESULT BeginScene() = 0;
    virtual qv::HRESULT EndScene() = 0;
    // `count` rectangles at `rects` limit the clear. `flags` ORs the D3DCLEAR_* bits that pick
    // which of `color`, `z` and `stencil` are written.
    virtual qv::HRESULT Clear(qv::DWORD count, const D3DRECT* rects, qv::DWORD flags, D3DCOLOR color, float z,
                          qv::DWORD stencil) = 0;
    // Matrices are row-major and used with row vectors, as D3DMATRIX states; `state` is a D3DTS_*
    // value.
    virtual qv::HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual qv::HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual qv::HRESULT SetRenderState(D3DRENDERSTATETYPE state, qv::DWORD value) = 0;
    virtual qv::HRESULT GetRenderState(D3DRENDERSTATETYPE state, qv::DWORD* value) = 0;
    // Reads vertices from the stream set by SetStreamSource, laid out as SetFVF says, so those two
    // calls come first.
    virtual qv::HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, qv::UINT startVertex,
                                  qv::UINT primitiveCount) = 0;
    virtual qv::HRESULT SetFVF(qv::DWORD fvf) = 0;
    virtual qv::HRESULT SetStreamSource(qv::UINT streamNumber, IDirect3DVertexBuffer9* streamData,
                                    qv::UINT offsetInBytes, qv::UINT stride) = 0;

protected:
    ~IDirect3DDevice9() = default;
};

// Base of surfaces, textures and vertex buffers: each can report its device and, through GetType,
// which D3DRESOURCETYPE it is.
class IDirect3DResource9 : public IUnknown {
public:
    virtual qv::HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;

protected:
    ~IDirect3DResource9() = default;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    // `riid` names the interface wanted of the object that contains the surface, such as
    // IID_IDirect3DTexture9 for a texture level.
    virtual qv::HRESULT GetContainer(qv::REFIID riid, void** container) = 0;
    virtual qv::HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // A successful LockRect is paired with one UnlockRect. `rect` limits the lock, and
    // `lockedRect` receives the row pitch in bytes and the address of the first locked pixel.
    virtual qv::HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const qv::RECT* rect, qv::DWORD flags) = 0;
    virtual qv::HRESULT UnlockRect() = 0;

protected:
    ~IDirect3DSurface9() = default;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    // The number of mip levels; the `level` arguments of IDirect3DTexture9 index them from 0.
    virtual qv::DWORD GetLevelCount() = 0;

protected:
    ~IDirect3DBaseTexture9() = default;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual qv::HRESULT GetLevelDesc(qv::UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual qv::HRESULT GetSurfaceLevel(qv::UINT level, IDirect3DSurface9** surface) = 0;
    virtual qv::HRESULT LockRect(qv::UINT level, D3DLOCKED_RECT* lockedRect, const qv::RECT* rect,
                             qv::DWORD flags) = 0;
    virtual qv::HRESULT UnlockRect(qv::UINT level) = 0;

protected:
    ~IDirect3DTexture9() = default;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    // `offsetToLock` and `sizeToLock` are byte counts within the buffer. The address comes back
    // through `data`, and `flags` takes the D3DLOCK_* bits.
    virtual qv::HRESULT Lock(qv::UINT offsetToLock, qv::UINT sizeToLock, void** data, qv::DWORD flags) = 0;
    virtual qv::HRESULT Unlock() = 0;
    virtual qv::HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;

protected:
    ~IDirect3DVertexBuffer9() = default;
};

// Creates the Direct3D object. `sdkVersion` must be D3D_SDK_VERSION (31);
// returns null otherwise.
IDirect3D9* Direct3DCreate9(qv::UINT sdkVersion);

namespace qv {
// A device without a window or a display (D3DDEVTYPE_NULLREF) for pixel work
// in tools and services: surfaces and textures live in memory; nothing is
// drawn. The device holds its Direct3D object; releasing the device releases
// both. D3DERR_INVALIDCALL for a null `device`, else the creation's result.
qv::HRESULT CreateHeadlessDevice(IDirect3DDevice9** device);
}  // namespace qv

// Textures: a chain of level surfaces that count with the texture.
#include "platform/d3d9/objects.h"
#include "platform/platform_internal.h"

namespace qv::platform {

Texture::Texture(Device* device, DWORD usage, D3DPOOL pool) : device_(device), usage_(usage), pool_(pool) {
    device_->RetainChild();
}

Texture::~Texture() {
    for (Surface* level : levels_) delete level;
    device_->ReleaseChild();
}

// A levels count of 0 asks for the full chain, and any count above the full chain is refused
// before any surface is made.
HRESULT Texture::Build(UINT width, UINT height, UINT levels, const FormatLayout& layout, bool lockable) {
    UINT fullChain = 1;
    // Counts the levels down to 1 x 1, halving each side that is still above 1; for 8 x 2 the
    // sizes are 8x2, 4x1, 2x1 and 1x1, so fullChain is 4.
    for (UINT w = width, h = height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) ++fullChain;
    if (levels == 0) levels = fullChain;
    if (levels > fullChain) {
        Direct3DDebugLine("CreateTexture: %u levels asked of a %u x %u texture, which has at most %u", levels,
                          width, height, fullChain);
        return D3DERR_INVALIDCALL;
    }
    // Each level takes its size by shifting, with 1 as the floor; on 8 x 2, level 2 is 2 wide and
    // 0 high before the floor, so 2 x 1.
    levels_.reserve(levels);
    for (UINT i = 0; i < levels; ++i) {
        D3DSURFACE_DESC desc{};
        desc.Format = layout.format;
        desc.Type = D3DRTYPE_SURFACE;
        desc.Usage = usage_;
        desc.Pool = pool_;
        desc.MultiSampleType = D3DMULTISAMPLE_NONE;
        desc.Width = width >> i ? width >> i : 1;
        desc.Height = height >> i ? height >> i : 1;
        auto* level = new Surface(device_, this, layout, desc, lockable);
        // The level is stored before Allocate, so on E_OUTOFMEMORY the failed level and every
        // earlier one are still in levels_ and are deleted by the destructor.
        levels_.push_back(level);
        if (!level->Allocate()) return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Texture::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 ||
        riid == IID_IDirect3DTexture9) {
        // Every accepted IID gets the same IDirect3DTexture9 pointer, with one reference added for
        // the caller.
        AddRef();
        *object = static_cast<IDirect3DTexture9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) { return HandOutReference(device_, device); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    // The out pointer is cleared before the range check, so a caller sees nullptr on any failure
    // after a non-null pointer.
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    // The caller receives its own reference to the level surface.
    levels_[level]->AddRef();
    *surface = levels_[level];
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    // The lock and the unlock go straight to the level's surface; the texture keeps no lock state
    // of its own.
    return levels_[level]->LockRect(lockedRect, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->UnlockRect();
}

}  // namespace qv::platform

// The device: resource creation and copies, shared by both device types,
// and the drawing state that a HAL device hands to its renderer.
#include <cstring>

#include "platform/d3d9/objects.h"
#include "platform/platform_internal.h"

namespace qv::platform {

namespace {

// This is the largest width or height the creation calls accept.
constexpr UINT kMaxTextureSize = 16384;
constexpr DWORD kDrawableFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
// 12 bytes of position and 4 of colour. DrawPrimitive accepts a stride at least this large.
constexpr UINT kDrawableStride = 16;  // float x, y, z; D3DCOLOR diffuse

D3DMATRIX Identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Row-major product of a and b, so with row vectors a vertex is transformed by a first and then by
// b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                          a.m[r][3] * b.m[3][c];
    return out;
}

// Returns null for any surface that is not this layer's Surface type, and the callers treat that
// as an invalid call.
Surface* OurSurface(IDirect3DSurface9* surface) { return dynamic_cast<Surface*>(surface); }

// The memory rectangle of `rect` in a surface of `layout`: columns in
// bytes, rows in memory rows. False when the rectangle does not lie on the
// format's block or pair edges (an edge of the surface counts as one).
struct ByteRect {
    std::size_t offset;  // from the first byte of the surface
    std::size_t bytesPerRow;
    // Each memory row covers one unit's height of surface rows.
    std::uint32_t rows;
};

bool ToByteRect(const Surface& surface, const RECT& rect, ByteRect* out) {
    const FormatLayout& layout = surface.layout();
    const D3DSURFACE_DESC& desc = surface.desc();
    const auto left = static_cast<UINT>(rect.left), top = static_cast<UINT>(rect.top);
    const auto right = static_cast<UINT>(rect.right), bottom = static_cast<UINT>(rect.bottom);
    const UINT columnUnit = UnitWidth(layout), rowUnit = UnitHeight(layout);
    // A right or bottom edge off the unit grid is accepted only where it is the surface's own
    // edge; the round-up below then takes in the partial unit.
    if (left % columnUnit || top % rowUnit || (right % columnUnit && right != desc.Width) ||
        (bottom % rowUnit && bottom != desc.Height))
        return false;
    const std::size_t unitBytes = UnitBytes(layout);
    out->offset = std::size_t{top / rowUnit} * surface.pitch() + std::size_t{left / columnUnit} * unitBytes;
    // Example: with units of 4 columns by 4 rows and 8 bytes, the rectangle 4,8 to 10,16 on a
    // 10-wide surface gives offset 2 * pitch + 8, 16 bytes per row and 2 rows.
    out->bytesPerRow = std::size_t{(right - left + columnUnit - 1) / columnUnit} * unitBytes;
    out->rows = (bottom - top + rowUnit - 1) / rowUnit;
    return true;
}

// Sizes come from `from` alone, so callers first check that both rectangles agree in rows and
// bytes per row.
void CopyRows(Surface& source, const ByteRect& from, Surface& dest, const ByteRect& to) {
    const std::uint8_t* src = source.bits() + from.offset;
    std::uint8_t* dst = dest.bits() + to.offset;
    // Each side steps by its own surface's pitch, and the two pitches may differ.
    for (std::uint32_t row = 0; row < from.rows; ++row)
        std::memcpy(dst + row * dest.pitch(), src + row * source.pitch(), from.bytesPerRow);
}

}  // namespace

// A reference on the Direct3D object is held for the device's lifetime and released in the
// destructor.
Device::Device(Direct3D* d3d, D3DDEVTYPE type, const D3DPRESENT_PARAMETERS& parameters,
               std::unique_ptr<Renderer> renderer)
    : d3d_(d3d), type_(type), parameters_(parameters), renderer_(std::move(renderer)) {
    d3d_->AddRef();
    // All three matrices start as identity, so drawn vertices are untransformed until SetTransform
    // changes one.
    world_ = view_ = projection_ = Identity();
    // With an automatic depth buffer depth testing starts on, less-or-equal.
    zEnable_ = parameters_.EnableAutoDepthStencil ? TRUE : FALSE;
    // The initial cull, lighting, depth and transform state is pushed so the renderer starts in
    // step with the device's fields. Without a renderer the state is only kept in the fields.
    if (renderer_) {
        renderer_->SetCullMode(cullMode_);
        renderer_->SetLighting(lighting_ != FALSE);
        ApplyDepthState();
        ApplyTransform();
    }
}

Device::~Device() {
    if (stream_ != nullptr) stream_->Release();
    renderer_.reset();
    d3d_->Release();
}

// A returned interface carries its own reference, taken before it is handed out.
HRESULT Device::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
        AddRef();
        *object = static_cast<IDirect3DDevice9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The caller's references together count as one child while there are any,
// so the device goes exactly once, when the last of the caller's references
// and of its resources is gone, whichever thread lets go last. (Testing
// both counts at the end instead lets a resource released on one thread see
// both at zero while the device's own Release is still running on another.)
ULONG Device::AddRef() {
    // fetch_add returns the count before the increment, so 0 means the caller held no reference
    // while resources were keeping the device alive.
    const ULONG before = refs_.fetch_add(1, std::memory_order_relaxed);
    // A resource handing its device out again: the holder of that resource
    // keeps the device alive meanwhile.
    if (before == 0) children_.fetch_add(1, std::memory_order_relaxed);
    return before + 1;
}

ULONG Device::Release() {
    // fetch_sub returns the old count, so `left` is what remains after this release.
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // The bound vertex buffer is let go once the caller holds nothing, not only in the
        // destructor. stream_ is cleared before the Release call, so the destructor will not
        // release it a second time.
        if (stream_ != nullptr) {
            VertexBuffer* bound = stream_;
            stream_ = nullptr;
            bound->Release();
        }
        ReleaseChild();  // the caller's references
    }
    return left;
}

void Device::ReleaseChild() {
    // fetch_sub returns the previous count, so 1 means this was the last child, and the device
    // deletes itself.
    if (children_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d) { return HandOutReference(d3d_, d3d); }

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    FillCaps(type_, caps);
    return D3D_OK;
}

// ---- Resources ----

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* sharedHandle) {
    // The out pointer is cleared right after this check, so every later failure leaves it null.
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatLayout* layout = FindFormatLayout(format);
    // Shared handles are refused, and so is any pool value beyond D3DPOOL_SCRATCH.
    if (sharedHandle != nullptr || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize) {
        Direct3DDebugLine("CreateTexture: %u x %u is not a texture size (1 to %u)", width, height, kMaxTextureSize);
        return D3DERR_INVALIDCALL;
    }
    if (layout == nullptr) {
        Direct3DDebugLine("CreateTexture: format 0x%08X is not supported", static_cast<unsigned>(format));
        return D3DERR_INVALIDCALL;
    }
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) {
        Direct3DDebugLine("CreateTexture: D3DUSAGE_DYNAMIC textures cannot be in D3DPOOL_MANAGED");
        return D3DERR_INVALIDCALL;
    }
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) {
        Direct3DDebugLine("CreateTexture: render-target and depth textures must be in D3DPOOL_DEFAULT");
        return D3DERR_INVALIDCALL;
    }
    // Only D3DPOOL_DEFAULT textures without D3DUSAGE_DYNAMIC are unlockable. A managed texture, or
    // a default-pool one with D3DUSAGE_DYNAMIC, can be locked.
    const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
    auto* created = new Texture(this, usage, pool);
    const HRESULT hr = created->Build(width, height, levels, *layout, lockable);
    if (FAILED(hr)) {
        // The reference taken by new is dropped, and Build's own failure code is returned with
        // *texture still null.
        created->Release();
        return hr;
    }
    *texture = created;
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatLayout* layout = FindFormatLayout(format);
    if (sharedHandle != nullptr || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    // Textures may be managed, but offscreen plain surfaces may not.
    if (pool == D3DPOOL_MANAGED) {
        Direct3DDebugLine("CreateOffscreenPlainSurface: offscreen plain surfaces cannot be in D3DPOOL_MANAGED");
        return D3DERR_INVALIDCALL;
    }
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize || layout == nullptr) {
        Direct3DDebugLine("CreateOffscreenPlainSurface: %u x %u of format 0x%08X cannot be created", width, height,
                          static_cast<unsigned>(format));
        return D3DERR_INVALIDCALL;
    }
    D3DSURFACE_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    // Whether the surface can be locked follows from its pool: any pool other than D3DPOOL_DEFAULT
    // is lockable.
    auto* created = new Surface(this, nullptr, *layout, desc, pool != D3DPOOL_DEFAULT);
    if (!created->Allocate()) {
        created->Release();
        // An allocation failure is reported as E_OUTOFMEMORY rather than D3DERR_INVALIDCALL.
        return E_OUTOFMEMORY;
    }
    *surface = created;
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                   DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                   HANDLE* sharedHandle) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatLayout* layout = FindFormatLayout(format);
    if (sharedHandle != nullptr) return D3DERR_INVALIDCALL;
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize || layout == nullptr ||
        layout->shape != FormatShape::Pixel) {
        Direct3DDebugLine("CreateRenderTarget: %u x %u of format 0x%08X cannot be a render target", width, height,
                          static_cast<unsigned>(format));
        return D3DERR_INVALIDCALL;
    }
    if (multiSample != D3DMULTISAMPLE_NONE && lockable) {
        Direct3DDebugLine("CreateRenderTarget: a multisampled render target cannot be lockable");
        return D3DERR_INVALIDCALL;
    }
    D3DSURFACE_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = multiSample;
    desc.MultiSampleQuality = multisampleQuality;
    desc.Width = width;
    desc.Height = height;
    // Here lockability comes from the caller, unlike offscreen surfaces, where the pool decides
    // it.
    auto* created = new Surface(this, nullptr, *layout, desc, lockable != FALSE);
    if (!created->Allocate()) {
        created->Release();
        return E_OUTOFMEMORY;
    }
    *surface = created;
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) {
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Pools above D3DPOOL_SYSTEMMEM, which include D3DPOOL_SCRATCH, are refused, and so is a zero
    // length.
    if (sharedHandle != nullptr || length == 0 || pool > D3DPOOL_SYSTEMMEM) {
        Direct3DDebugLine("CreateVertexBuffer: %u bytes in pool %u cannot be created (scratch buffers do not exist)",
                          length, static_cast<unsigned>(pool));
        return D3DERR_INVALIDCALL;
    }
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) {
        Direct3DDebugLine("CreateVertexBuffer: D3DUSAGE_DYNAMIC buffers cannot be in D3DPOOL_MANAGED");
        return D3DERR_INVALIDCALL;
    }
    // DrawPrimitive later checks its vertex reads against this buffer's length().
    auto* created = new VertexBuffer(this, length, usage, fvf, pool);
    if (!created->Allocate()) {
        created->Release();
        return E_OUTOFMEMORY;
    }
    *buffer = created;
    return D3D_OK;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                              IDirect3DSurface9* destSurface, const POINT* destPoint) {
    Surface* source = OurSurface(sourceSurface);
    Surface* dest = OurSurface(destSurface);
    // Surfaces belonging to another device, or not of this layer, are refused.
    if (source == nullptr || dest == nullptr || source->device() != this || dest->device() != this) {
        return D3DERR_INVALIDCALL;
    }
    if (source->desc().Pool != D3DPOOL_SYSTEMMEM || dest->desc().Pool != D3DPOOL_DEFAULT) {
        Direct3DDebugLine("UpdateSurface: copies only from D3DPOOL_SYSTEMMEM to D3DPOOL_DEFAULT");
        return D3DERR_INVALIDCALL;
    }
    if (source->desc().Format != dest->desc().Format || source->locked() || dest->locked()) {
        Direct3DDebugLine("UpdateSurface: both surfaces must have one format and be unlocked");
        return D3DERR_INVALIDCALL;
    }
    // A null source rectangle means the whole source surface.
    const RECT from = sourceRect ? *sourceRect
                                 : RECT{0, 0, static_cast<LONG>(source->desc().Width),
                                        static_cast<LONG>(source->desc().Height)};
    if (!RectInside(&from, source->desc().Width, source->desc().Height)) return D3DERR_INVALIDCALL;
    const POINT at = destPoint ? *destPoint : POINT{0, 0};
    // The sums are taken in 64 bits so a destination point near LONG's maximum cannot wrap before
    // the fit check.
    const std::int64_t right = std::int64_t{at.x} + (from.right - from.left);
    const std::int64_t bottom = std::int64_t{at.y} + (from.bottom - from.top);
    if (at.x < 0 || at.y < 0 || right > dest->desc().Width || bottom > dest->desc().Height) {
        Direct3DDebugLine("UpdateSurface: the copy does not fit into the destination");
        return D3DERR_INVALIDCALL;
    }
    // These narrowing casts stay in range, because right and bottom have just been checked against
    // the destination's size.
    const RECT to{at.x, at.y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
    ByteRect fromBytes{}, toBytes{};
    // Both rectangles must lie on unit edges and cover the same memory shape. A partial unit at
    // one surface's edge, with no matching edge on the other side, fails here.
    if (!ToByteRect(*source, from, &fromBytes) || !ToByteRect(*dest, to, &toBytes) ||
        fromBytes.rows != toBytes.rows || fromBytes.bytesPerRow != toBytes.bytesPerRow) {
        Direct3DDebugLine("UpdateSurface: rectangles of block and pair formats must lie on their edges");
        return D3DERR_INVALIDCALL;
    }
    CopyRows(*source, fromBytes, *dest, toBytes);
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    Surface* source = OurSurface(sourceSurface);
    Surface* dest = OurSurface(destSurface);
    // source == dest is refused outright, so a copy never reads rows it has already written.
    // Filters above D3DTEXF_LINEAR are refused too.
    if (source == nullptr || dest == nullptr || source == dest || source->device() != this ||
        dest->device() != this || filter > D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& sd = source->desc();
    const D3DSURFACE_DESC& dd = dest->desc();
    if (sd.Pool != D3DPOOL_DEFAULT || dd.Pool != D3DPOOL_DEFAULT) {
        Direct3DDebugLine("StretchRect: both surfaces must be in D3DPOOL_DEFAULT");
        return D3DERR_INVALIDCALL;
    }
    if (sd.Format != dd.Format || source->locked() || dest->locked()) {
        Direct3DDebugLine("StretchRect: both surfaces must have one format and be unlocked");
        return D3DERR_INVALIDCALL;
    }
    const RECT from = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
    const RECT to = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dd.Width), static_cast<LONG>(dd.Height)};
    if (!RectInside(&from, sd.Width, sd.Height) || !RectInside(&to, dd.Width, dd.Height))
        return D3DERR_INVALIDCALL;
    const LONG fromW = from.right - from.left, fromH = from.bottom - from.top;
    const LONG toW = to.right - to.left, toH = to.bottom - to.top;
    // Equal sizes take the byte copy, which also serves block and pair formats; any other size
    // needs scaling.
    if (fromW == toW && fromH == toH) {
        ByteRect fromBytes{}, toBytes{};
        if (!ToByteRect(*source, from, &fromBytes) || !ToByteRect(*dest, to, &toBytes) ||
            fromBytes.bytesPerRow != toBytes.bytesPerRow || fromBytes.rows != toBytes.rows)
            return D3DERR_INVALIDCALL;
        CopyRows(*source, fromBytes, *dest, toBytes);
        return D3D_OK;
    }
    // Scaling: nearest pixel, for formats with one pixel per unit of memory.
    if (source->layout().shape != FormatShape::Pixel || fromW == 0 || fromH == 0) {
        Direct3DDebugLine("StretchRect: block and pair formats can only be copied, not scaled");
        return D3DERR_INVALIDCALL;
    }
    // This is the size of one whole pixel, copied as a unit for each sample.
    const std::size_t bytes = UnitBytes(source->layout());
    for (LONG y = 0; y < toH; ++y) {
        // Picks the nearest source row to the centre of each destination row, which always stays
        // below from.top + fromH. Example: fromH 4 onto toH 2 picks rows 1 and 3, and fromH 2 onto
        // toH 4 picks 0, 0, 1, 1.
        const LONG sy = from.top + static_cast<LONG>((std::int64_t{y} * fromH + fromH / 2) / toH);
        const std::uint8_t* srcRow = source->bits() + std::size_t(sy) * source->pitch();
        std::uint8_t* dstRow = dest->bits() + std::size_t(to.top + y) * dest->pitch();
        for (LONG x = 0; x < toW; ++x) {
            // Columns follow the same rule, using x, fromW and toW.
            const LONG sx = from.left + static_cast<LONG>((std::int64_t{x} * fromW + fromW / 2) / toW);
            std::memcpy(dstRow + std::size_t(to.left + x) * bytes, srcRow + std::size_t(sx) * bytes, bytes);
        }
    }
    return D3D_OK;
}

// ---- Drawing ----

void Device::ApplyDepthState() {
    // All three depth states are sent together; with no renderer nothing is sent.
    if (renderer_) renderer_->SetDepthTest(zEnable_ != FALSE, zFunc_, zWriteEnable_ != FALSE);
}

void Device::ApplyTransform() {
    // The product is world times view times projection, so a row vector meets world first. The
    // dirty flag is cleared even when there is no renderer.
    if (renderer_) renderer_->SetTransform(Multiply(Multiply(world_, view_), projection_));
    transformDirty_ = false;
}

HRESULT Device::BeginScene() {
    // Scenes do not nest, and DrawPrimitive and Present check the same flag.
    if (inScene_) {
        Direct3DDebugLine("BeginScene: already inside a scene");
        return D3DERR_INVALIDCALL;
    }
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) {
        Direct3DDebugLine("EndScene: no scene was begun");
        return D3DERR_INVALIDCALL;
    }
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD /*stencil*/) {
    // At least one flag is required, with no unknown flags, and rects must be given whenever count
    // is nonzero. A count of 0 is passed on with rects as given.
    if ((count != 0 && rects == nullptr) || flags == 0 ||
        (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0)
        return D3DERR_INVALIDCALL;
    // Depth and stencil clears need the automatic depth buffer. The stencil value itself is
    // ignored.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !parameters_.EnableAutoDepthStencil) {
        Direct3DDebugLine("Clear: the device has no depth buffer to clear");
        return D3DERR_INVALIDCALL;
    }
    // The clear depth must lie between 0 and 1 inclusive.
    if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;
    if (renderer_) renderer_->Clear(count, rects, flags, color, z);
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (matrix == nullptr) return D3DERR_INVALIDCALL;
    switch (state) {
        case D3DTS_WORLD: world_ = *matrix; break;
        case D3DTS_VIEW: view_ = *matrix; break;
        case D3DTS_PROJECTION: projection_ = *matrix; break;
        default: return D3DERR_INVALIDCALL;
    }
    transformDirty_ = true;  // the product is formed once, at the next draw
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (matrix == nullptr) return D3DERR_INVALIDCALL;
    switch (state) {
        case D3DTS_WORLD: *matrix = world_; return D3D_OK;
        case D3DTS_VIEW: *matrix = view_; return D3D_OK;
        case D3DTS_PROJECTION: *matrix = projection_; return D3D_OK;
        default: return D3DERR_INVALIDCALL;
    }
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    switch (state) {
        case D3DRS_LIGHTING:
            // Any nonzero value is stored as TRUE, so GetRenderState reads back 0 or 1. The
            // renderer is told only when the value changes.
            value = value ? TRUE : FALSE;
            if (value != lighting_ && renderer_) renderer_->SetLighting(value != FALSE);
            lighting_ = value;
            return D3D_OK;
        case D3DRS_CULLMODE:
            if (value < D3DCULL_NONE || value > D3DCULL_CCW) return D3DERR_INVALIDCALL;
            if (value != cullMode_ && renderer_) renderer_->SetCullMode(value);
            cullMode_ = value;
            return D3D_OK;
        case D3DRS_ZENABLE:
        case D3DRS_ZWRITEENABLE:
        case D3DRS_ZFUNC: {
            if (state == D3DRS_ZFUNC && (value < D3DCMP_NEVER || value > D3DCMP_ALWAYS)) return D3DERR_INVALIDCALL;
            // This binds one reference to the field this state sets, so all three states share the
            // compare and push below. Only the two enables are folded to TRUE or FALSE.
            DWORD& slot = state == D3DRS_ZENABLE ? zEnable_ : state == D3DRS_ZWRITEENABLE ? zWriteEnable_ : zFunc_;
            if (state != D3DRS_ZFUNC) value = value ? TRUE : FALSE;
            // An unchanged value returns early, so the renderer is not sent the depth state again.
            if (slot == value) return D3D_OK;
            slot = value;
            ApplyDepthState();
            return D3D_OK;
        }
    }
    // Any other state ends here and is refused with a debug line.
    Direct3DDebugLine("SetRenderState: render state %u is not supported", static_cast<unsigned>(state));
    return D3DERR_INVALIDCALL;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (value == nullptr) return D3DERR_INVALIDCALL;
    switch (state) {
        case D3DRS_LIGHTING: *value = lighting_; return D3D_OK;
        case D3DRS_CULLMODE: *value = cullMode_; return D3D_OK;
        case D3DRS_ZENABLE: *value = zEnable_; return D3D_OK;
        case D3DRS_ZWRITEENABLE: *value = zWriteEnable_; return D3D_OK;
        case D3DRS_ZFUNC: *value = zFunc_; return D3D_OK;
    }
    // Unsupported states leave *value untouched.
    return D3DERR_INVALIDCALL;
}

HRESULT Device::SetFVF(DWORD fvf) {
    // Any FVF is stored here; DrawPrimitive is where only kDrawableFvf is accepted.
    fvf_ = fvf;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                                UINT stride) {
    if (streamNumber != 0) return D3DERR_INVALIDCALL;  // one stream is all the layer draws from
    VertexBuffer* buffer = nullptr;
    if (streamData != nullptr) {
        buffer = dynamic_cast<VertexBuffer*>(streamData);
        IDirect3DDevice9* owner = nullptr;
        // GetDevice hands out a reference, which is released at once; only the pointer is
        // compared.
        if (buffer == nullptr || FAILED(buffer->GetDevice(&owner))) return D3DERR_INVALIDCALL;
        owner->Release();
        if (owner != this) return D3DERR_INVALIDCALL;
        // The new buffer is referenced before the old one is released, so rebinding the buffer
        // already bound cannot drop its last reference.
        buffer->AddRef();
    }
    if (stream_ != nullptr) stream_->Release();
    // A null streamData leaves no buffer bound.
    stream_ = buffer;
    streamOffset_ = offsetInBytes;
    streamStride_ = stride;
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) {
    if (!inScene_) {
        Direct3DDebugLine("DrawPrimitive: called outside BeginScene and EndScene");
        return D3DERR_INVALIDCALL;
    }
    // This is the number of vertices the primitive count needs. Example: a triangle strip of 3
    // primitives needs 5 vertices, and a line list of 3 needs 6.
    std::uint64_t vertices = 0;
    const std::uint64_t count = primitiveCount;
    switch (primitiveType) {
        case D3DPT_POINTLIST: vertices = count; break;
        case D3DPT_LINELIST: vertices = count * 2; break;
        case D3DPT_LINESTRIP: vertices = count + 1; break;
        case D3DPT_TRIANGLELIST: vertices = count * 3; break;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: vertices = count + 2; break;
        default: return D3DERR_INVALIDCALL;
    }
    // A zero count is refused before the bound below subtracts 1 from vertices.
    if (primitiveCount == 0 || stream_ == nullptr) return D3DERR_INVALIDCALL;
    if (fvf_ != kDrawableFvf || streamStride_ < kDrawableStride) {
        Direct3DDebugLine("DrawPrimitive: only D3DFVF_XYZ | D3DFVF_DIFFUSE vertices of 16 bytes or more are drawn");
        return D3DERR_INVALIDCALL;
    }
    // Every vertex read must lie inside the buffer.
    const std::uint64_t end = streamOffset_ + (std::uint64_t{startVertex} + vertices - 1) * streamStride_ +
                              kDrawableStride;
    // Only the last vertex's 16 bytes must fit, not a whole stride. Example: offset 0, startVertex
    // 2, 5 vertices and stride 20 give end = (2 + 5 - 1) * 20 + 16 = 136, which must not exceed
    // length().
    if (end > stream_->length() || stream_->locked()) {
        Direct3DDebugLine("DrawPrimitive: the vertices lie outside the stream's buffer, or it is locked");
        return D3DERR_INVALIDCALL;
    }
    if (!renderer_) return D3D_OK;  // NULLREF: nothing is drawn
    // The three matrices are multiplied only when one of them has changed since the last draw.
    if (transformDirty_) ApplyTransform();
    renderer_->Draw(primitiveType, stream_->DrawableBufferObject(), streamOffset_, streamStride_, startVertex,
                    static_cast<std::uint32_t>(vertices));
    return D3D_OK;
}

HRESULT Device::Present(const RECT* /*sourceRect*/, const RECT* /*destRect*/, HWND /*destWindowOverride*/,
                        const RGNDATA* /*dirtyRegion*/) {
    if (inScene_) {
        Direct3DDebugLine("Present: called between BeginScene and EndScene");
        return D3DERR_INVALIDCALL;
    }
    // The renderer gets true for any interval other than D3DPRESENT_INTERVAL_IMMEDIATE. The
    // rectangles, window and region arguments are ignored.
    if (renderer_) renderer_->Present(parameters_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE);
    return D3D_OK;
}

}  // namespace qv::platform

// The Direct3D resource core on a NULLREF device: creation, pitches, locks,
// pool rules, copies, reference counts, and drawing calls that draw nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvane/platform/d3d9.h"
#include "platform/test_hooks.h"

namespace qv::platform {
namespace {

// Each test gets a Direct3D object and a windowed NULLREF device with a D16 depth buffer; TearDown
// expects both to reach zero on release, so a test must release every resource it made, or null
// device_ after releasing the device itself.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only D3D_SDK_VERSION is accepted; the failure test shows that one more returns null.
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_NULLREF, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                     &device_),
                  S_OK);
        // Capture starts after creation, so each test sees only the lines its own calls produce.
        qv::testing::CaptureDebugOutput(true);
    }
    void TearDown() override {
        qv::testing::CaptureDebugOutput(false);
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u) << "every resource released before the device";
        }
        if (d3d_) {
            EXPECT_EQ(d3d_->Release(), 0u);
        }
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

// A 7 x 5 surface checks each format's pitch: a 7-pixel row rounds up only where pixels come in
// pairs or blocks, and no row is padded beyond that.
TEST_F(ResourceTest, PitchOfEveryFormat) {
    // Typed from the pixel format table: bytes per pixel, two pixels per
    // 4 bytes for pair formats, 8 or 16 bytes per 4 x 4 block for DXT.
    struct Case {
        D3DFORMAT format;
        INT pitchOf7;  // pitch of a surface 7 pixels wide
    };
    // These two formats are built from four-character codes; their expected pitches of 28 and 42
    // are 4 and 6 bytes per pixel times 7.
    const D3DFORMAT al16 = static_cast<D3DFORMAT>(MakeFourCC('A', 'L', '1', '6'));
    const D3DFORMAT r16 = static_cast<D3DFORMAT>(MakeFourCC(' ', 'R', '1', '6'));
    // Worked examples: R8G8B8 is 3 x 7 = 21 with no rounding; YUY2 and the other pair formats
    // cover 7 pixels with 4 pairs of 4 bytes, 16; DXT1 covers them with 2 blocks of 8 bytes, 16;
    // DXT2 to DXT5 with 2 blocks of 16 bytes, 32.
    const Case cases[] = {
        {D3DFMT_R8G8B8, 21},        {D3DFMT_A8R8G8B8, 28},      {D3DFMT_X8R8G8B8, 28},
        {D3DFMT_R5G6B5, 14},        {D3DFMT_X1R5G5B5, 14},      {D3DFMT_A8P8, 14},
        {D3DFMT_P8, 7},             {D3DFMT_A1R5G5B5, 14},      {D3DFMT_A4R4G4B4, 14},
        {D3DFMT_R3G3B2, 7},         {D3DFMT_A8, 7},             {D3DFMT_A8R3G3B2, 14},
        {D3DFMT_X4R4G4B4, 14},      {D3DFMT_A2B10G10R10, 28},   {D3DFMT_A8B8G8R8, 28},
        {D3DFMT_X8B8G8R8, 28},      {D3DFMT_G16R16, 28},        {D3DFMT_A2R10G10B10, 28},
        {D3DFMT_A16B16G16R16, 56},  {D3DFMT_L8, 7},             {D3DFMT_A8L8, 14},
        {D3DFMT_A4L4, 7},           {D3DFMT_L16, 14},           {D3DFMT_V8U8, 14},
        {D3DFMT_L6V5U5, 14},        {D3DFMT_X8L8V8U8, 28},      {D3DFMT_Q8W8V8U8, 28},
        {D3DFMT_V16U16, 28},        {D3DFMT_A2W10V10U10, 28},   {D3DFMT_Q16W16V16U16, 56},
        {D3DFMT_CxV8U8, 14},        {D3DFMT_UYVY, 16},          {D3DFMT_R8G8_B8G8, 16},
        {D3DFMT_YUY2, 16},          {D3DFMT_G8R8_G8B8, 16},     {D3DFMT_DXT1, 16},
        {D3DFMT_DXT2, 32},          {D3DFMT_DXT3, 32},          {D3DFMT_DXT4, 32},
        {D3DFMT_DXT5, 32},          {D3DFMT_D16_LOCKABLE, 14},  {D3DFMT_D32F_LOCKABLE, 28},
        {D3DFMT_D32, 28},           {D3DFMT_D15S1, 14},         {D3DFMT_D24S8, 28},
        {D3DFMT_D16, 14},           {D3DFMT_D24X8, 28},         {D3DFMT_D24X4S4, 28},
        {D3DFMT_D24FS8, 28},        {D3DFMT_R16F, 14},          {D3DFMT_G16R16F, 28},
        {D3DFMT_A16B16G16R16F, 56}, {D3DFMT_R32F, 28},          {D3DFMT_G32R32F, 56},
        {D3DFMT_A32B32G32R32F, 112}, {al16, 28},                {r16, 42},
    };
    // Guards the table's size, so an entry lost from it fails here.
    ASSERT_EQ(std::size(cases), 57u);
    for (const Case& c : cases) {
        // Scratch and system memory are both lockable, and the pitch must be the same in each.
        for (D3DPOOL pool : {D3DPOOL_SCRATCH, D3DPOOL_SYSTEMMEM}) {
            IDirect3DSurface9* surface = nullptr;
            ASSERT_EQ(device_->CreateOffscreenPlainSurface(7, 5, c.format, pool, &surface, nullptr), S_OK)
                << std::hex << c.format;
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
            EXPECT_EQ(locked.Pitch, c.pitchOf7) << std::hex << c.format;
            // Every byte of the last row (of blocks: 5 rows are 2 of them)
            // is there to write.
            const bool block = c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT2 || c.format == D3DFMT_DXT3 ||
                               c.format == D3DFMT_DXT4 || c.format == D3DFMT_DXT5;
            const int rows = block ? 2 : 5;
            std::memset(locked.pBits, 0xAB, static_cast<std::size_t>(locked.Pitch) * rows);
            EXPECT_EQ(surface->UnlockRect(), S_OK);
            surface->Release();
        }
    }
    IDirect3DSurface9* surface = nullptr;
    // An unknown format number is refused, and the out pointer stays null.
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(7, 5, static_cast<D3DFORMAT>(12345), D3DPOOL_SCRATCH, &surface,
                                                   nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(surface, nullptr);
}

// Each case locks a part of a 16 x 16 surface and compares its address with that of a
// whole-surface lock.
TEST_F(ResourceTest, RectangleLocksPointAtTheFirstPixel) {
    struct Case {
        D3DFORMAT format;
        RECT rect;
        std::ptrdiff_t offset;  // from the whole surface's first byte; -1: refused
    };
    // 16 x 16 surfaces: pitch 64 (A8R8G8B8), 32 (YUY2), 32 (DXT1), 64 (DXT5).
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {0, 0, 10, 10}, 0},
        {D3DFMT_A8R8G8B8, {3, 2, 5, 4}, 2 * 64 + 3 * 4},
        {D3DFMT_A8R8G8B8, {5, 5, 5, 5}, 5 * 64 + 5 * 4},  // empty: allowed
        {D3DFMT_A8R8G8B8, {0, 0, 17, 1}, -1},
        {D3DFMT_A8R8G8B8, {4, 0, 3, 1}, -1},
        {D3DFMT_A8R8G8B8, {-1, 0, 3, 1}, -1},
        {D3DFMT_YUY2, {2, 1, 8, 2}, 1 * 32 + 1 * 4},
        {D3DFMT_YUY2, {3, 1, 8, 2}, -1},
        {D3DFMT_DXT1, {4, 8, 12, 16}, 2 * 32 + 1 * 8},
        {D3DFMT_DXT1, {5, 8, 12, 16}, -1},
        {D3DFMT_DXT5, {8, 4, 16, 8}, 1 * 64 + 2 * 16},
    };
    // For DXT1 at (4, 8) the offset is block row 8 / 4 = 2 at pitch 32 plus block column 4 / 4 = 1
    // of 8 bytes, 72. A YUY2 left edge must be even and a DXT edge a multiple of 4; a rectangle
    // past the width, inverted or with a negative left is refused, but an empty one is not.
    for (const Case& c : cases) {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(16, 16, c.format, D3DPOOL_SYSTEMMEM, &surface, nullptr), S_OK);
        D3DLOCKED_RECT whole{}, part{};
        // The whole-surface lock supplies the base address, and it is released before the part
        // lock is taken.
        ASSERT_EQ(surface->LockRect(&whole, nullptr, 0), S_OK);
        ASSERT_EQ(surface->UnlockRect(), S_OK);
        const HRESULT hr = surface->LockRect(&part, &c.rect, 0);
        if (c.offset < 0) {
            EXPECT_EQ(hr, D3DERR_INVALIDCALL) << c.rect.left << "," << c.rect.top;
        } else {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(static_cast<std::uint8_t*>(part.pBits) - static_cast<std::uint8_t*>(whole.pBits), c.offset);
            // A part lock keeps the whole surface's pitch, so stepping by it walks down the
            // surface.
            EXPECT_EQ(part.Pitch, whole.Pitch);
            EXPECT_EQ(surface->UnlockRect(), S_OK);
        }
        surface->Release();
    }
}

TEST_F(ResourceTest, PoolRulesForLocks) {
    // Drains lines from earlier calls so the refusal count below covers only these textures.
    qv::testing::TakeDebugOutput();
    struct Case {
        const char* what;
        D3DPOOL pool;
        DWORD usage;
        bool lockable;
    };
    // Scratch, system memory and managed textures lock; a default-pool texture locks only with
    // dynamic usage, and a render-target texture not at all.
    const Case textures[] = {
        {"scratch", D3DPOOL_SCRATCH, 0, true},
        {"system memory", D3DPOOL_SYSTEMMEM, 0, true},
        {"managed", D3DPOOL_MANAGED, 0, true},
        {"default", D3DPOOL_DEFAULT, 0, false},
        {"default dynamic", D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, true},
        {"default render target", D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, false},
    };
    for (const Case& c : textures) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(8, 8, 1, c.usage, D3DFMT_A8R8G8B8, c.pool, &texture, nullptr), S_OK) << c.what;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)), c.lockable) << c.what;
        if (c.lockable) {
            // A second lock of a locked level is refused.
            EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
            EXPECT_EQ(texture->UnlockRect(0), S_OK);
        }
        // Reached for every texture, so it covers both a lockable texture just unlocked and one
        // that was never locked.
        EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL) << "not locked";
        texture->Release();
    }
    // A refused lock says why on the debug output, unless muted.
    int refusals = 0;
    for (const std::string& line : qv::testing::TakeDebugOutput()) {
        // Every line ends in CR LF.
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
        if (line.find("D3DPOOL_DEFAULT cannot be locked") != std::string::npos) ++refusals;
    }
    EXPECT_EQ(refusals, 2) << "the default-pool texture and render-target texture";

    // Loaded by the Direct3DCreate9 call in SetUp.
    HMODULE d3d9 = GetModuleHandleA("d3d9.dll");
    ASSERT_NE(d3d9, nullptr) << "creating the Direct3D object loads the module";
    auto mute = reinterpret_cast<int (*)(int)>(reinterpret_cast<void (*)()>(GetProcAddress(d3d9, "DebugSetMute")));
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    // While muted the lock is still refused, but nothing reaches the capture.
    mute(1);
    EXPECT_EQ(plain->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
    mute(0);
    EXPECT_TRUE(qv::testing::TakeDebugOutput().empty());
    plain->Release();

    // Render targets lock only when created lockable.
    for (BOOL lockable : {FALSE, TRUE}) {
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, lockable, &target, nullptr),
                  S_OK);
        EXPECT_EQ(SUCCEEDED(target->LockRect(&locked, nullptr, 0)), lockable != FALSE);
        if (lockable) target->UnlockRect();
        target->Release();
    }

    // Creation rules.
    IDirect3DTexture9* texture = nullptr;
    // Dynamic usage is refused in the managed pool, for textures as for vertex buffers.
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    // A zero width is refused.
    EXPECT_EQ(device_->CreateTexture(0, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &texture, nullptr),
              D3DERR_INVALIDCALL);
    // An 8 x 8 chain is 8, 4, 2 and 1 wide, four levels, so asking for five is refused.
    EXPECT_EQ(device_->CreateTexture(8, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &texture, nullptr),
              D3DERR_INVALIDCALL) << "8 x 8 has four levels";
    // Plain surfaces may not go in the managed pool.
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr),
              D3DERR_INVALIDCALL);
    // A 100000-pixel width is refused.
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(100000, 8, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &plain, nullptr),
              D3DERR_INVALIDCALL);
    // Drains the refusal lines these calls wrote.
    qv::testing::TakeDebugOutput();
}

TEST_F(ResourceTest, TextureLevelsAndContainers) {
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full chain; each level halves both sides, stopping at 1, so
    // 16 x 4 gives five levels.
    ASSERT_EQ(device_->CreateTexture(16, 4, 0, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &texture, nullptr), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 5u) << "16x4, 8x2, 4x1, 2x1, 1x1";
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(3, &desc), S_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    // Index 5 is past the last level, index 4.
    EXPECT_EQ(texture->GetLevelDesc(5, &desc), D3DERR_INVALIDCALL);

    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(3, &level), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(level->LockRect(&locked, nullptr, 0), S_OK);
    // The 2 x 1 level is smaller than a 4 x 4 block, yet its row still holds one whole DXT1 block
    // of 8 bytes.
    EXPECT_EQ(locked.Pitch, 8) << "a level smaller than a block still takes one";
    level->UnlockRect();

    IDirect3DTexture9* container = nullptr;
    // GetContainer hands back the texture with a reference that must be released, as must the
    // device from GetDevice.
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), S_OK);
    EXPECT_EQ(container, texture);
    container->Release();
    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(level->GetDevice(&owner), S_OK);
    EXPECT_EQ(owner, device_);
    owner->Release();

    // The level keeps the texture alive: they count together.
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(level->Release(), 0u);

    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &plain, nullptr), S_OK);
    // Preset to a non-null value to prove that a failed GetContainer clears the output.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_TRUE(FAILED(plain->GetContainer(IID_IDirect3DTexture9, &none)));
    EXPECT_EQ(none, nullptr);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(plain->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // QueryInterface added a reference, so releasing it leaves the surface's own, 1.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(plain->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    EXPECT_EQ(plain->Release(), 0u);
}

TEST_F(ResourceTest, ResourcesHoldTheirDevice) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr), S_OK);
    // The surface's hold on the device is not in the count Release reports: AddRef goes from 1 to
    // 2, and two releases reach 0.
    EXPECT_EQ(device_->AddRef(), 2u);
    EXPECT_EQ(device_->Release(), 1u);
    // Released in the wrong order, the device stays until the surface goes.
    EXPECT_EQ(device_->Release(), 0u);
    D3DLOCKED_RECT locked{};
    // The surface still locks after the device's count reached zero.
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
    surface->UnlockRect();
    EXPECT_EQ(surface->Release(), 0u);
    // Nulled so TearDown does not release the device a second time.
    device_ = nullptr;
}

// Fills a 32-bit surface (lockable) with value(x, y).
template <typename F>
void Fill(IDirect3DSurface9* surface, F value) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                value(x, y);
    surface->UnlockRect();
}

// Reads one 32-bit pixel with the same addressing; a failed lock yields 0xDEADBEEF, a value the
// patterns used here never produce.
std::uint32_t Pixel(IDirect3DSurface9* surface, UINT x, UINT y) {
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEFu;
    const std::uint32_t value =
        reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    surface->UnlockRect();
    return value;
}

TEST_F(ResourceTest, UpdateSurfaceAndStretchRectCopyExactly) {
    // System memory -> default-pool level -> lockable render target: the
    // way a surface in the default pool is read and written.
    IDirect3DSurface9* system = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(6, 5, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), S_OK);
    ASSERT_EQ(device_->CreateTexture(6, 5, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), S_OK);
    ASSERT_EQ(device_->CreateRenderTarget(6, 5, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
              S_OK);
    // Each pixel holds its row in the high 16 bits and its column in the low, so any misplaced
    // pixel shows where it came from.
    Fill(system, [](UINT x, UINT y) { return 0x10000u * y + x; });
    // The default-pool level cannot be locked, so data reaches it by UpdateSurface and leaves it
    // by an unfiltered StretchRect into the lockable render target.
    ASSERT_EQ(device_->UpdateSurface(system, nullptr, level, nullptr), S_OK);
    ASSERT_EQ(device_->StretchRect(level, nullptr, target, nullptr, D3DTEXF_NONE), S_OK);
    for (UINT y = 0; y < 5; ++y)
        for (UINT x = 0; x < 6; ++x) ASSERT_EQ(Pixel(target, x, y), 0x10000u * y + x);

    // A part at a point.
    const RECT part{1, 1, 3, 2};
    const POINT at{4, 3};
    ASSERT_EQ(device_->UpdateSurface(system, &part, level, &at), S_OK);
    ASSERT_EQ(device_->StretchRect(level, nullptr, target, nullptr, D3DTEXF_NONE), S_OK);
    EXPECT_EQ(Pixel(target, 4, 3), 0x10001u);
    EXPECT_EQ(Pixel(target, 5, 3), 0x10002u);
    EXPECT_EQ(Pixel(target, 3, 3), 0x30003u);

    // Pool and shape rules.
    const POINT outside{5, 0};
    EXPECT_EQ(device_->UpdateSurface(system, &part, level, &outside), D3DERR_INVALIDCALL);
    // UpdateSurface copies only from system memory into the default pool, and StretchRect does not
    // take a system-memory source.
    EXPECT_EQ(device_->UpdateSurface(level, nullptr, system, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->StretchRect(system, nullptr, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    IDirect3DSurface9* other = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(6, 5, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &other, nullptr), S_OK);
    EXPECT_EQ(device_->StretchRect(level, nullptr, other, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL)
        << "no format conversion";
    qv::testing::TakeDebugOutput();
    // Releases every object made here so TearDown sees the device reach zero.
    for (IUnknown* object : std::initializer_list<IUnknown*>{other, target, level, texture, system}) object->Release();
}

TEST_F(ResourceTest, VertexBuffersAndDrawingCallsOnNullRef) {
    struct Case {
        D3DPOOL pool;
        DWORD usage;
        HRESULT expected;
    };
    // Vertex buffers may not go in the scratch pool, nor be dynamic in the managed one.
    const Case cases[] = {{D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY, S_OK},
                          {D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, S_OK},
                          {D3DPOOL_SYSTEMMEM, 0, S_OK},
                          {D3DPOOL_SCRATCH, 0, D3DERR_INVALIDCALL},
                          {D3DPOOL_MANAGED, D3DUSAGE_DYNAMIC, D3DERR_INVALIDCALL}};
    for (const Case& c : cases) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(device_->CreateVertexBuffer(64, c.usage, D3DFVF_XYZ | D3DFVF_DIFFUSE, c.pool, &buffer, nullptr),
                  c.expected);
        // A refused creation leaves buffer null.
        if (buffer) buffer->Release();
    }
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED,
                                          &buffer, nullptr),
              S_OK);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(buffer->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Size, 64u);
    EXPECT_EQ(desc.FVF, D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    void* data = nullptr;
    // 60 + 8 runs past the 64-byte buffer.
    EXPECT_EQ(buffer->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    // From offset 16 to the end is 48 bytes, the amount written below.
    ASSERT_EQ(buffer->Lock(16, 0, &data, D3DLOCK_NOSYSLOCK), S_OK);  // 0: to the end
    std::memset(data, 0, 48);
    ASSERT_EQ(buffer->Unlock(), S_OK);
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);

    // Drawing validates and draws nothing.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "outside a scene";
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
    ASSERT_EQ(device_->BeginScene(), S_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), S_OK);
    // A stride of 16 is 12 bytes of position plus 4 of colour, so the 64-byte buffer holds 4
    // vertices: a strip of 2 triangles needs 4, one of 3 needs 5 and is refused, and a list
    // triangle from vertex 1 uses vertices 1 to 3.
    ASSERT_EQ(device_->SetStreamSource(0, buffer, 0, 16), S_OK);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 3), D3DERR_INVALIDCALL) << "five vertices of four";
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), S_OK);
    ASSERT_EQ(device_->EndScene(), S_OK);
    // Presenting on a NULLREF device succeeds with nothing shown.
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), S_OK);

    // The device keeps its states, with the defaults of a device that has a
    // depth buffer.
    DWORD value = 0;
    // ZENABLE defaults to TRUE because the device was made with an automatic depth buffer.
    ASSERT_EQ(device_->GetRenderState(D3DRS_ZENABLE, &value), S_OK);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    ASSERT_EQ(device_->GetRenderState(D3DRS_ZFUNC, &value), S_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCMP_LESSEQUAL));
    ASSERT_EQ(device_->GetRenderState(D3DRS_CULLMODE, &value), S_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
    D3DMATRIX view{};
    // A nonzero entry makes the round trip through SetTransform and GetTransform observable.
    view.m[3][0] = 5.0f;
    ASSERT_EQ(device_->SetTransform(D3DTS_VIEW, &view), S_OK);
    D3DMATRIX back{};
    ASSERT_EQ(device_->GetTransform(D3DTS_VIEW, &back), S_OK);
    EXPECT_EQ(back.m[3][0], 5.0f);

    // The stream holds the buffer until it is replaced, or the device goes
    // (TearDown checks that the device then really goes).
    EXPECT_EQ(buffer->Release(), 1u);
    qv::testing::TakeDebugOutput();
}

TEST_F(ResourceTest, DeviceCreationFailuresSayWhy) {
    D3DCAPS9 caps{};
    // HAL capabilities can be read from the Direct3D object without creating a device.
    ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), S_OK);
    EXPECT_NE(caps.DevCaps, 0u);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION + 1), nullptr);

    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_X8R8G8B8;  // not a depth format
    IDirect3DDevice9* device = nullptr;
    qv::testing::TakeDebugOutput();
    // The wrong depth format is refused with no device and exactly one debug line.
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_NULLREF, nullptr, 0, &pp, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(qv::testing::TakeDebugOutput().size(), 1u);

    // Without a display a HAL device cannot be had: one line says so.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    // WAYLAND_DISPLAY is cleared as well, so neither variable can give the HAL device a display;
    // DISPLAY is put back afterwards if it was set.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    EXPECT_TRUE(FAILED(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device)));
    EXPECT_EQ(device, nullptr);
    const auto lines = qv::testing::TakeDebugOutput();
    ASSERT_EQ(lines.size(), 1u);
    // The single line must mention the display.
    EXPECT_NE(lines[0].find("display"), std::string::npos) << lines[0];
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(HeadlessDevice, HoldsItsDirect3DObjectAndGoesWithOneRelease) {
    // A null out pointer is refused.
    EXPECT_EQ(qv::CreateHeadlessDevice(nullptr), D3DERR_INVALIDCALL);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(qv::CreateHeadlessDevice(&device), S_OK);
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr), S_OK);
    if (surface != nullptr) surface->Release();
    IDirect3D9* d3d = nullptr;
    // GetDirect3D adds a reference to the object the device holds.
    ASSERT_EQ(device->GetDirect3D(&d3d), S_OK);
    // The device goes with one release, after which the Direct3D object's only reference is the
    // one GetDirect3D gave.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u) << "the device's reference was the only other one";
}

}  // namespace
}  // namespace qv::platform

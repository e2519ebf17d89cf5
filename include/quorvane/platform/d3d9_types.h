// Direct3D 9 style enumerations, constants and plain records.
#pragma once

#include "quorvane/platform/win_types.h"

// Packs the four characters with the first in the lowest byte, so the code reads in order in
// little-endian memory: 'D','X','T','1' (0x44, 0x58, 0x54, 0x31) gives 0x31545844. Each char goes
// through BYTE first, so a negative char cannot sign-extend into the higher bytes.
constexpr qv::DWORD MakeFourCC(char a, char b, char c, char d) {
    return static_cast<qv::DWORD>(static_cast<qv::BYTE>(a)) | (static_cast<qv::DWORD>(static_cast<qv::BYTE>(b)) << 8) |
           (static_cast<qv::DWORD>(static_cast<qv::BYTE>(c)) << 16) |
           (static_cast<qv::DWORD>(static_cast<qv::BYTE>(d)) << 24);
}

// Pixel format codes: small integers or little-endian four-character codes.
enum D3DFORMAT : std::uint32_t {
    D3DFMT_UNKNOWN = 0,

    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_R3G3B2 = 27,
    D3DFMT_A8 = 28,
    D3DFMT_A8R3G3B2 = 29,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A2B10G10R10 = 31,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_G16R16 = 34,
    D3DFMT_A2R10G10B10 = 35,
    D3DFMT_A16B16G16R16 = 36,

    D3DFMT_A8P8 = 40,
    D3DFMT_P8 = 41,

    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_A4L4 = 52,

    D3DFMT_V8U8 = 60,
    D3DFMT_L6V5U5 = 61,
    D3DFMT_X8L8V8U8 = 62,
    D3DFMT_Q8W8V8U8 = 63,
    D3DFMT_V16U16 = 64,
    D3DFMT_A2W10V10U10 = 67,

    // A four-character code of printable characters is at least 0x20202020, far above the small
    // integer codes, so the two kinds never collide.
    D3DFMT_UYVY = MakeFourCC('U', 'Y', 'V', 'Y'),
    D3DFMT_R8G8_B8G8 = MakeFourCC('R', 'G', 'B', 'G'),
    D3DFMT_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),
    D3DFMT_G8R8_G8B8 = MakeFourCC('G', 'R', 'G', 'B'),
    D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    // One-channel blocks (8 bytes each): read as R = value, G = B = 0, A = 1,
    // which is what graphics hardware samples from them.
    D3DFMT_ATI1 = MakeFourCC('A', 'T', 'I', '1'),
    // Two-channel blocks (16 bytes each): R and G; B = 0, A = 1.
    D3DFMT_ATI2 = MakeFourCC('A', 'T', 'I', '2'),
    // Quorvane's own four-character codes for block formats that Direct3D 9
    // has no code for: the signed variants of the one- and two-channel blocks
    // (values in -1..1), half-float RGB blocks (unsigned and signed; alpha
    // reads 1) and RGBA blocks with eight modes.
    QVFMT_BC4S = MakeFourCC('B', 'C', '4', 'S'),
    QVFMT_BC5S = MakeFourCC('B', 'C', '5', 'S'),
    QVFMT_BC6H = MakeFourCC('B', 'C', '6', 'H'),
    QVFMT_BC6S = MakeFourCC('B', 'C', '6', 'S'),
    // Each QVFMT code differs from every D3DFMT code in at least one character, so no two
    // enumerators share a value.
    QVFMT_BC7 = MakeFourCC('B', 'C', '7', 'U'),

    // Depth and stencil formats. D3DFMT_L16 below takes 81, between D3DFMT_D16 and
    // D3DFMT_D32F_LOCKABLE, so a new code in this range must avoid it.
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    D3DFMT_D32F_LOCKABLE = 82,
    D3DFMT_D24FS8 = 83,

    D3DFMT_L16 = 81,

    // Formats of buffers rather than pixels; D3DVERTEXBUFFER_DESC carries a Format field of this
    // type.
    D3DFMT_VERTEXDATA = 100,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,

    D3DFMT_Q16W16V16U16 = 110,
    // A four-character code placed among the small integers; it stays clear of them for the reason
    // given at D3DFMT_UYVY.
    D3DFMT_MULTI2_ARGB8 = MakeFourCC('M', 'E', 'T', '1'),

    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    D3DFMT_CxV8U8 = 117,
};

// Where a resource's memory is kept, as reported in D3DSURFACE_DESC and D3DVERTEXBUFFER_DESC.
enum D3DPOOL : std::uint32_t {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

enum D3DRESOURCETYPE : std::uint32_t {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

// D3DDEVTYPE_NULLREF is the device type of the headless device that qv::CreateHeadlessDevice
// makes.
enum D3DDEVTYPE : std::uint32_t {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
    D3DDEVTYPE_NULLREF = 4,
};

enum D3DMULTISAMPLE_TYPE : std::uint32_t {
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_NONMASKABLE = 1,
};

enum D3DSWAPEFFECT : std::uint32_t {
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3,
};

// The values are not contiguous: an array indexed directly by them would need 257 entries to hold
// D3DTS_WORLD.
enum D3DTRANSFORMSTATETYPE : std::uint32_t {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_WORLD = 256,
};

enum D3DRENDERSTATETYPE : std::uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_LIGHTING = 137,
};

// Values for the D3DRS_CULLMODE state. They start at 1, so a value of 0 matches none of them.
enum D3DCULL : std::uint32_t {
    D3DCULL_NONE = 1,
    D3DCULL_CW = 2,
    D3DCULL_CCW = 3,
};

// Values for the D3DRS_ZFUNC state, also starting at 1.
enum D3DCMPFUNC : std::uint32_t {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};

// Used with DrawPrimitive, whose count is of primitives, not vertices: two primitives read 6
// vertices as a TRIANGLELIST and 4 as a TRIANGLESTRIP.
enum D3DPRIMITIVETYPE : std::uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DTEXTUREFILTERTYPE : std::uint32_t {
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
};

using D3DCOLOR = qv::DWORD;

// Direct3DCreate9 returns null for any other value.
constexpr qv::UINT D3D_SDK_VERSION = 31;
constexpr qv::UINT D3DADAPTER_DEFAULT = 0;

// Usage flags.
constexpr qv::DWORD D3DUSAGE_RENDERTARGET = 0x00000001u;
// Each flag is its own bit, so usages combine with |: D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY is
// 0x208.
constexpr qv::DWORD D3DUSAGE_DEPTHSTENCIL = 0x00000002u;
constexpr qv::DWORD D3DUSAGE_WRITEONLY = 0x00000008u;
constexpr qv::DWORD D3DUSAGE_DYNAMIC = 0x00000200u;

// Lock flags.
constexpr qv::DWORD D3DLOCK_READONLY = 0x00000010u;
// Distinct bits, ORed into the `flags` of LockRect and Lock.
constexpr qv::DWORD D3DLOCK_DISCARD = 0x00002000u;
constexpr qv::DWORD D3DLOCK_NOOVERWRITE = 0x00001000u;
constexpr qv::DWORD D3DLOCK_NOSYSLOCK = 0x00000800u;

// Clear flags.
constexpr qv::DWORD D3DCLEAR_TARGET = 0x00000001u;
// ORed into Clear's `flags`; 0x3 clears the target and the depth buffer.
constexpr qv::DWORD D3DCLEAR_ZBUFFER = 0x00000002u;
constexpr qv::DWORD D3DCLEAR_STENCIL = 0x00000004u;

// Flexible vertex format bits.
constexpr qv::DWORD D3DFVF_XYZ = 0x002u;
// An FVF word is the OR of its bits: a position with a diffuse colour is 0x042, the form that
// SetFVF and CreateVertexBuffer take.
constexpr qv::DWORD D3DFVF_DIFFUSE = 0x040u;

// Device creation flags.
constexpr qv::DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020u;
constexpr qv::DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040u;

// Presentation intervals.
constexpr qv::UINT D3DPRESENT_INTERVAL_DEFAULT = 0x00000000u;
constexpr qv::UINT D3DPRESENT_INTERVAL_ONE = 0x00000001u;
// Only the top bit is set here, which keeps it apart from DEFAULT (0) and ONE (1).
constexpr qv::UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Device capability bits (DevCaps).
constexpr qv::DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000u;
constexpr qv::DWORD D3DDEVCAPS_DRAWPRIMITIVES2 = 0x00002000u;

// Result codes of the Direct3D layer.
constexpr qv::HRESULT D3D_OK = qv::S_OK;
// MakeResultCode reinterprets the bits as a signed 32-bit value, so each code here with the top
// bit set, such as 0x8876086C, is negative and FAILED is true for it; D3D_OK is 0, so SUCCEEDED is
// true for it.
constexpr qv::HRESULT D3DERR_WRONGTEXTUREFORMAT = qv::MakeResultCode(0x88760818u);
constexpr qv::HRESULT D3DERR_NOTFOUND = qv::MakeResultCode(0x88760866u);
constexpr qv::HRESULT D3DERR_MOREDATA = qv::MakeResultCode(0x88760867u);
constexpr qv::HRESULT D3DERR_DEVICELOST = qv::MakeResultCode(0x88760868u);
constexpr qv::HRESULT D3DERR_NOTAVAILABLE = qv::MakeResultCode(0x8876086Au);
constexpr qv::HRESULT D3DERR_INVALIDCALL = qv::MakeResultCode(0x8876086Cu);
constexpr qv::HRESULT D3DERR_OUTOFVIDEOMEMORY = qv::MakeResultCode(0x8876017Cu);

// A 4 x 4 matrix of single floats, row-major, used with row vectors.
struct D3DMATRIX {
    // Indexed m[row][column]. With a row vector v the product is v * m, so a translation sits in
    // m[3][0..2].
    float m[4][4];
};

struct D3DVIEWPORT9 {
    qv::DWORD X;
    qv::DWORD Y;
    qv::DWORD Width;
    qv::DWORD Height;
    float MinZ;
    float MaxZ;
};

// A rectangle for Clear, given by its corners (x1, y1) and (x2, y2) rather than by a size.
struct D3DRECT {
    qv::LONG x1;
    qv::LONG y1;
    qv::LONG x2;
    qv::LONG y2;
};

struct D3DLOCKED_RECT {
    // Bytes from one row to the next, which may exceed the width times the bytes per pixel; it is
    // a signed INT.
    qv::INT Pitch;
    void* pBits;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    qv::DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    qv::DWORD MultiSampleQuality;
    qv::UINT Width;
    qv::UINT Height;
};

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    qv::DWORD Usage;
    D3DPOOL Pool;
    qv::UINT Size;
    qv::DWORD FVF;
};

// What CreateDevice reads for the back buffer and presentation; PresentationInterval takes the
// D3DPRESENT_INTERVAL_* values.
struct D3DPRESENT_PARAMETERS {
    qv::UINT BackBufferWidth;
    qv::UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    qv::UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    qv::DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    qv::HWND hDeviceWindow;
    qv::BOOL Windowed;
    qv::BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    qv::DWORD Flags;
    qv::UINT FullScreen_RefreshRateInHz;
    qv::UINT PresentationInterval;
};

// The capabilities the system reads. DevCaps is non-zero on a HAL device.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    qv::UINT AdapterOrdinal;
    qv::DWORD Caps;
    qv::DWORD Caps2;
    // Holds D3DDEVCAPS_* bits, such as D3DDEVCAPS_HWTRANSFORMANDLIGHT (0x00010000).
    qv::DWORD DevCaps;
    qv::DWORD MaxTextureWidth;
    qv::DWORD MaxTextureHeight;
    qv::DWORD MaxPrimitiveCount;
    qv::DWORD MaxVertexIndex;
    qv::DWORD MaxStreams;
    qv::DWORD MaxStreamStride;
};

// Fuzzes the pixel transfer itself through LoadSurfaceFromMemory: a source
// picture of any pixel format, size, pitch and rectangle, with any filter
// value, colour key and palettes, into a scratch surface of any format on a
// NULLREF device, whole or into a rectangle.
//
// The first kOptionBytes input bytes choose the case; the rest fill the
// source pixels (repeated as needed) and the palettes. The source is a buffer
// of exactly the bytes its rectangle covers, so a read one byte past them is
// caught. Checked after each call: the result is S_OK or a failure, and a
// transfer into a rectangle of a plain format leaves every byte of the
// surface outside that rectangle as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pixel/pixel_format_table.h"
#include "platform/d3d9/formats.h"
#include "quorvane/platform/d3d9.h"
#include "quorvane/platform/win_types_global.h"
#include "quorvane/surface/surface_loading.h"

namespace {

using qv::fuzz::Check;
using qv::fuzz::ByteSource;

constexpr std::size_t kOptionBytes = 24;
constexpr std::uint32_t kMaxSource = 64;
constexpr std::uint32_t kMaxDest = 32;

IDirect3DDevice9* Device() {
    // Kept for the whole run.
    static IDirect3DDevice9* device = [] {
        IDirect3DDevice9* created = nullptr;
        if (qv::CreateHeadlessDevice(&created) != S_OK) std::abort();
        return created;
    }();
    return device;
}

// Pixels per storage unit across and down, and bytes per unit: 4 x 4 blocks
// for DXT, pairs for the packed YUV and RGBG formats, single pixels else; a
// code no table knows counts as LookUpPixelFormat's 32-bit fallback row.
struct Geometry {
    std::uint32_t unitWidth;
    std::uint32_t unitHeight;
    std::uint32_t unitBytes;
};

Geometry GeometryOf(D3DFORMAT format) {
    namespace platform = qv::platform;
    if (const platform::FormatLayout* layout = platform::FindFormatLayout(format))
        return {platform::UnitWidth(*layout), platform::UnitHeight(*layout), platform::UnitBytes(*layout)};
    return {1, 1, (qv::LookUpPixelFormat(format).bitsPerPixel + 7) / 8};
}

D3DFORMAT FormatAt(std::uint8_t pick) {
    // One pick in 16 is a code no table knows.
    if (pick % 16 == 15) return static_cast<D3DFORMAT>(0x12345678);
    return qv::detail::kPixelFormatTable[pick % qv::detail::kPixelFormatCount].format;
}

RECT Rectangle(std::uint32_t width, std::uint32_t height, const std::uint8_t* b) {
    LONG left = b[0] % width;
    LONG right = b[1] % width + 1;
    LONG top = b[2] % height;
    LONG bottom = b[3] % height + 1;
    if (left >= right) std::swap(left, right), ++right;
    if (top >= bottom) std::swap(top, bottom), ++bottom;
    right = std::min<LONG>(right, width);
    bottom = std::min<LONG>(bottom, height);
    if (left >= right) left = right - 1;
    if (top >= bottom) top = bottom - 1;
    return {left, top, right, bottom};
}

std::vector<std::uint8_t> Snapshot(IDirect3DSurface9* surface, std::uint32_t rows, std::uint32_t rowBytes,
                                   INT* pitch) {
    D3DLOCKED_RECT locked{};
    if (surface->LockRect(&locked, nullptr, 0) != S_OK) return {};
    *pitch = locked.Pitch;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rows) * rowBytes);
    for (std::uint32_t y = 0; y < rows; ++y)
        std::memcpy(&bytes[static_cast<std::size_t>(y) * rowBytes],
                    static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                    rowBytes);
    surface->UnlockRect();
    return bytes;
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kOptionBytes || size > (1u << 16)) return 0;
    const std::uint8_t* o = data;
    ByteSource fill{data + kOptionBytes, size - kOptionBytes};

    const D3DFORMAT srcFormat = FormatAt(o[0]);
    const D3DFORMAT destFormat = FormatAt(o[1]);
    const std::uint32_t srcWidth = o[2] % kMaxSource + 1;
    const std::uint32_t srcHeight = o[3] % kMaxSource + 1;
    RECT srcRect = Rectangle(srcWidth, srcHeight, o + 4);
    const std::uint32_t destWidth = o[8] % kMaxDest + 1;
    const std::uint32_t destHeight = o[9] % kMaxDest + 1;
    const RECT destRect = Rectangle(destWidth, destHeight, o + 10);
    const bool useDestRect = (o[14] & 1) != 0;
    const bool invertSource = (o[14] & 2) != 0 && (o[14] & 4) != 0;  // a call that must be refused
    const std::uint32_t pitchExtra = o[15] % 16;
    // Kinds 0 and 6 are not filters; bits 23 and up must be zero.
    DWORD filter = (o[16] % 7) | (static_cast<DWORD>(o[17] & 0x7F) << 16);
    if ((o[18] & 0x0F) == 0x0F) filter |= 0x800000;
    if (o[18] == 0xFF) filter = qv::FilterDefault;
    const D3DCOLOR colorKey =
        (o[19] & 1) != 0 ? (static_cast<D3DCOLOR>(o[20]) << 24 | o[21] << 16 | o[22] << 8 | o[23]) : 0;
    const bool srcPaletteGiven = (o[19] & 2) == 0;
    const bool destPaletteGiven = (o[19] & 4) == 0;
    if (invertSource) std::swap(srcRect.left, srcRect.right);

    // The source buffer ends with the last unit its rectangle touches.
    const Geometry g = GeometryOf(srcFormat);
    const LONG right = std::max(srcRect.left, srcRect.right);
    const std::uint32_t unitsAcross = (static_cast<std::uint32_t>(right) + g.unitWidth - 1) / g.unitWidth;
    const std::uint32_t unitRows = (static_cast<std::uint32_t>(srcRect.bottom) + g.unitHeight - 1) / g.unitHeight;
    const std::uint32_t pitch = unitsAcross * g.unitBytes + pitchExtra;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(pitch) * (unitRows - 1) + unitsAcross * g.unitBytes);
    for (std::uint8_t& b : source) b = fill.Take();

    PALETTEENTRY srcPalette[256];
    PALETTEENTRY destPalette[256];
    for (int i = 0; i < 256; ++i) {
        srcPalette[i] = {fill.Take(), fill.Take(), fill.Take(), fill.Take()};
        destPalette[i] = {fill.Take(), fill.Take(), fill.Take(), fill.Take()};
    }

    IDirect3DSurface9* surface = nullptr;
    if (Device()->CreateOffscreenPlainSurface(destWidth, destHeight, destFormat, D3DPOOL_SCRATCH, &surface, nullptr) !=
        S_OK)
        return 0;

    // Surfaces of plain formats are filled with a pattern first, to see that
    // nothing outside the rectangle changes.
    const Geometry dg = GeometryOf(destFormat);
    const bool plain = dg.unitWidth == 1 && dg.unitHeight == 1 && useDestRect;
    const std::uint32_t destRowBytes = destWidth * dg.unitBytes;
    INT destPitch = 0;
    std::vector<std::uint8_t> before;
    if (plain) {
        D3DLOCKED_RECT locked{};
        if (surface->LockRect(&locked, nullptr, 0) == S_OK) {
            for (std::uint32_t y = 0; y < destHeight; ++y) {
                auto* row = static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch;
                for (std::uint32_t x = 0; x < destRowBytes; ++x) row[x] = static_cast<std::uint8_t>(x * 31 + y * 7 + 1);
            }
            surface->UnlockRect();
            before = Snapshot(surface, destHeight, destRowBytes, &destPitch);
        }
    }

    const HRESULT hr = qv::LoadSurfaceFromMemory(surface, destPaletteGiven ? destPalette : nullptr,
                                                 useDestRect ? &destRect : nullptr, source.data(), srcFormat, pitch,
                                                 srcPaletteGiven ? srcPalette : nullptr, &srcRect, filter, colorKey);
    Check(hr == S_OK || FAILED(hr));
    if (invertSource) Check(hr == D3DERR_INVALIDCALL);

    if (!before.empty()) {
        const std::vector<std::uint8_t> after = Snapshot(surface, destHeight, destRowBytes, &destPitch);
        Check(after.size() == before.size());
        for (std::uint32_t y = 0; y < destHeight; ++y) {
            for (std::uint32_t x = 0; x < destWidth; ++x) {
                const bool inside = static_cast<LONG>(x) >= destRect.left && static_cast<LONG>(x) < destRect.right &&
                                    static_cast<LONG>(y) >= destRect.top && static_cast<LONG>(y) < destRect.bottom;
                if (inside) continue;
                const std::size_t at = static_cast<std::size_t>(y) * destRowBytes + x * dg.unitBytes;
                Check(std::memcmp(&before[at], &after[at], dg.unitBytes) == 0);
            }
        }
    }
    surface->Release();
    return 0;
}

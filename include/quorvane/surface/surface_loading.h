// Loading image files into surfaces.
//
// The file's content alone picks the reader (PNG, BMP and bare DIB, TGA, JPEG,
// DDS, Radiance HDR, PPM, PFM); the pixels are converted into the surface's
// format on the way. Every function returns an HRESULT: S_OK, or a negative
// code (D3DERR_INVALIDCALL for bad arguments, QVERR_INVALIDDATA for a file
// that cannot be read or recognised, E_FAIL when no conversion exists,
// E_OUTOFMEMORY, or a Direct3D code when the surface cannot be locked); when
// it fails, qv::GetLastLoadError() says why. No exception leaves them.
//
// A refused load leaves the destination's pixels as they were: rows go into
// the surface only once the data is known good. The one exception is a
// JPEG file whose stream looks whole (its last scan is followed by the
// end-of-image marker) but is damaged inside a scan: it is decoded straight
// into the surface, so the rows decoded before the damage may be written.
// A truncated JPEG file never touches the surface.
//
// The functions named ...With take a TransferOptions value in place of
// `filter` and `colorKey`; the others transfer with the block quality Fast
// on the calling thread alone.
#pragma once

#include <cstdint>

#include "quorvane/image/decoded_image.h"
#include "quorvane/platform/d3d9.h"
#include "quorvane/surface/transfer_options.h"

namespace qv {

// Loads the image file `fileName` into `destRect` of `destSurface` (null: the
// whole surface). `srcRect` picks part of the picture (null: all of it);
// `filter` says how to scale when the rectangles differ in size; `colorKey`
// (A8R8G8B8, 0 for none) is a source colour that becomes transparent black;
// `srcInfo`, when given, receives the file's description. `destPalette` is the
// palette of a palettized destination (256 entries) or null.
HRESULT LoadSurfaceFromFile(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                            const RECT* destRect, const char* fileName, const RECT* srcRect,
                            DWORD filter, D3DCOLOR colorKey, ImageInfo* srcInfo);

// The same for a file image already in memory (`srcDataSize` bytes).
HRESULT LoadSurfaceFromFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                    const RECT* destRect, const void* srcData, UINT srcDataSize,
                                    const RECT* srcRect, DWORD filter, D3DCOLOR colorKey,
                                    ImageInfo* srcInfo);

// Writes `srcRect` of the pixels at `srcMemory` (pixel (0, 0) there, rows
// `srcPitch` bytes apart, in `srcFormat`, with `srcPalette` for palettized
// formats) into `destRect` of `destSurface`.
HRESULT LoadSurfaceFromMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                              const RECT* destRect, const void* srcMemory, D3DFORMAT srcFormat,
                              UINT srcPitch, const PALETTEENTRY* srcPalette, const RECT* srcRect,
                              DWORD filter, D3DCOLOR colorKey);

HRESULT LoadSurfaceFromFileWith(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                const RECT* destRect, const char* fileName, const RECT* srcRect,
                                TransferOptions options, ImageInfo* srcInfo);

HRESULT LoadSurfaceFromFileInMemoryWith(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                        const RECT* destRect, const void* srcData, UINT srcDataSize,
                                        const RECT* srcRect, TransferOptions options, ImageInfo* srcInfo);

HRESULT LoadSurfaceFromMemoryWith(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                  const RECT* destRect, const void* srcMemory, D3DFORMAT srcFormat, UINT srcPitch,
                                  const PALETTEENTRY* srcPalette, const RECT* srcRect, TransferOptions options);

}  // namespace qv

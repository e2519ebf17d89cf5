// Writing pictures into DDS, PNG and BMP files.
//
// A picture to write is described by the same record the readers fill: a
// DecodedImage with its format, size, pixels and pitches, and, for DDS, its
// chains of mip levels (nextLevel) and cube faces (nextFace) and its slices
// (depth). So a decoded file can be written back as it is, or a program can
// point a record at its own pixels (ownsPixels false) and write those.
//
//   DDS  every pixel format DDS can hold (see ImageWriterHoldsFormat): masks
//        for the RGB, luminance and signed formats, four-character codes for
//        DXT1 to DXT5, ATI1, ATI2 and the packed-pair formats, numeric codes
//        for the 16-bit-per-channel and float formats; mip chains, cube maps
//        (six faces) and volumes (depth above 1 or resourceType
//        D3DRTYPE_VOLUMETEXTURE). The extended header (a DXGI format number)
//        holds BC4S, BC5S, BC6H, BC6S and BC7, arrays of textures or cube
//        maps (elements along nextElement) and sRGB pictures (srgb set; see
//        ImageWriterHoldsSrgbFormat), and any format with a DXGI number
//        when ImageWriteOptions asks for it.
//   PNG  D3DFMT_L8, D3DFMT_A8L8, D3DFMT_L16, FMT_A16L16 (grey and grey with
//        alpha, 8 and 16 bits), D3DFMT_R8G8B8, D3DFMT_X8R8G8B8,
//        D3DFMT_X8B8G8R8, FMT_R16G16B16 (RGB), D3DFMT_A8R8G8B8,
//        D3DFMT_A8B8G8R8, D3DFMT_A16B16G16R16 (RGBA) and D3DFMT_P8 (a
//        palette, with a transparency chunk when an entry is not opaque).
//   BMP  D3DFMT_R8G8B8 (24 bits), D3DFMT_X8R8G8B8 (32 bits) and
//        D3DFMT_A8R8G8B8 (32 bits with an alpha mask).
//
// PNG and BMP hold one picture: the first record only (level 0 of face 0,
// one slice); a record with more faces, slices or array elements is refused,
// further mip levels are not written.
//
// Results: S_OK; D3DERR_INVALIDCALL for a missing argument, a container other
// than the three, a format the container cannot hold, a record without
// pixels, pitches too small for the width, or chains whose sizes do not
// follow each other; E_OUTOFMEMORY; E_FAIL when the file cannot be written.
#pragma once

#include <cstdint>
#include <vector>

#include "quorvane/image/decoded_image.h"

namespace qv {

struct ImageWriteOptions {
    // DDS: write the extended header for every format that has a DXGI
    // number, not only where the legacy header cannot say what the file holds.
    bool ddsExtendedHeader = false;
};

// True when `container` (ImageFileFormat::Dds, Png or Bmp) can hold pixels
// of `format`.
bool ImageWriterHoldsFormat(ImageFileFormat container, D3DFORMAT format);

// True when `container` can mark pixels of `format` as sRGB encoded (a record
// with srgb set); only DDS can, for the formats with an sRGB DXGI number.
bool ImageWriterHoldsSrgbFormat(ImageFileFormat container, D3DFORMAT format);

// Encodes `image` as a `container` file into `out` (replacing its contents).
// On failure `out` is left empty.
HRESULT WriteImageToMemory(const DecodedImage& image, ImageFileFormat container, std::vector<std::uint8_t>* out,
                           const ImageWriteOptions& options = {});

// Encodes `image` as a `container` file named `fileName`. The bytes go to a
// temporary file beside it, which then replaces `fileName` in one step: a
// reader of `fileName` sees the old file or the new one, never a part, and a
// failure leaves no temporary file behind.
HRESULT WriteImageToFile(const DecodedImage& image, ImageFileFormat container, const char* fileName,
                         const ImageWriteOptions& options = {});

}  // namespace qv

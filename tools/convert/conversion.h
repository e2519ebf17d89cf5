// One input picture into one output file's bytes: decode, convert the pixel
// format, resize, make or keep mip chains, keep cube faces, volume slices,
// array elements and the sRGB mark, and encode with the library's writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/image/decoded_image.h"
#include "quorvane/platform/d3d9.h"

namespace qv::tools {

struct ConvertSettings {
    ImageFileFormat container = ImageFileFormat::Dds;  // Dds, Png or Bmp
    D3DFORMAT format = D3DFMT_UNKNOWN;                 // unknown: the input's own, or the nearest the container holds
    std::uint32_t width = 0;                           // 0 (both): the input's size
    std::uint32_t height = 0;
    DWORD filterKind = 0;                              // 0: triangle when resizing
    bool wrap = false;                                 // filters wrap around the edges instead of clamping
    bool dither = false;
    bool diffuse = false;
    bool srgbIn = false;
    bool srgbOut = false;
    D3DCOLOR colorKey = 0;
    std::int32_t mips = 0;                             // 0: none asked for, -1: the whole chain, else levels
    bool ddsExtendedHeader = false;                    // DDS: the extended header wherever a DXGI number exists
};

// The format an input of `input` is written in when no format is asked for:
// the input's own when the container holds it, else the nearest it holds.
D3DFORMAT DefaultOutputFormat(ImageFileFormat container, D3DFORMAT input);

// Converts the file image `input` and encodes the result into `output`.
// False with a one-line `reason` on failure.
bool ConvertImage(IDirect3DDevice9* device, const std::vector<std::uint8_t>& input, const ConvertSettings& settings,
                  std::vector<std::uint8_t>* output, std::string* reason);

}  // namespace qv::tools

// One input picture (or several assembled into a cube map, volume or array)
// into one output file's bytes: decode, convert the pixel format, resize,
// make or keep mip chains, keep cube faces, volume slices, array elements and
// the sRGB mark, apply the texture options, and encode with the library's
// writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/image/decoded_image.h"
#include "quorvane/pixel/block_quality.h"
#include "quorvane/platform/d3d9.h"

namespace qv::tools {

// A normal map (unit vectors in RGB, renormalised at every mip level) and
// where its X and Y go.
enum class NormalMapLayout {
    None,
    Rgb,   // X, Y, Z in red, green, blue; ATI2 (BC5) keeps X and Y, a reader rebuilds Z
    Dxt5,  // X in alpha, Y in green, red and blue 0 (for DXT5)
};

// Several input pictures made into one texture.
enum class Assembly {
    None,
    Cube,    // six square faces: +X, -X, +Y, -Y, +Z, -Z
    Volume,  // slices, first to last
    Array,   // array elements, first to last
};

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
    // 0: the default (a DDS input's own chain when nothing resizes it or
    // changes its pixels, else the full chain for a DDS output, one level
    // for PNG and BMP); -1: the full chain; else that many levels.
    std::int32_t mips = 0;
    bool ddsExtendedHeader = false;                    // DDS: the extended header wherever a DXGI number exists
    BlockQuality quality = BlockQuality::Normal;       // how hard the block encoders search
    NormalMapLayout normalMap = NormalMapLayout::None;
    std::int32_t alphaThreshold = -1;                  // -1: none; 0 to 255: alpha below it becomes 0, the rest 1
    bool premultiply = false;                          // colour times alpha, before mip levels are filtered
    std::int32_t alphaCoverage = -1;                   // -1: none; 0 to 255: the alpha reference kept per level
    Assembly assembly = Assembly::None;
    // Threads that may share the encoding of one level (in bands of rows,
    // where that gives the same bytes).
    unsigned threads = 1;
};

// The format an input of `input` is written in when no format is asked for:
// the input's own when the container holds it, else the nearest it holds.
D3DFORMAT DefaultOutputFormat(ImageFileFormat container, D3DFORMAT input);

// Converts the file image `input` and encodes the result into `output`.
// False with a one-line `reason` on failure.
bool ConvertImage(IDirect3DDevice9* device, const std::vector<std::uint8_t>& input, const ConvertSettings& settings,
                  std::vector<std::uint8_t>* output, std::string* reason);

// Assembles the pictures `inputs` (file images named `names`) into the cube
// map, volume or array `settings.assembly` asks for and encodes it into
// `output`. False with a one-line `reason`, which names the input at fault.
bool ConvertAssembly(IDirect3DDevice9* device, const std::vector<std::vector<std::uint8_t>>& inputs,
                     const std::vector<std::string>& names, const ConvertSettings& settings,
                     std::vector<std::uint8_t>* output, std::string* reason);

}  // namespace qv::tools

// How a load converts pixels into a surface: one value, passed with each
// call, that says everything the transfer may vary. No per-thread or global
// setting steers a transfer, so two calls with equal options give equal
// bytes on any thread.
#pragma once

#include <cstdint>

#include "quorvane/pixel/block_quality.h"
#include "quorvane/platform/d3d9_types.h"

namespace qv {

// Filter value: the low 16 bits pick the filter kind, bits 16 to 22 add
// modifiers, bits 23 to 31 must be zero.
inline constexpr DWORD FilterNone = 1;
inline constexpr DWORD FilterPoint = 2;
inline constexpr DWORD FilterLinear = 3;
inline constexpr DWORD FilterTriangle = 4;
inline constexpr DWORD FilterBox = 5;
inline constexpr DWORD FilterKindMask = 0xFFFFu;
inline constexpr DWORD FilterClampU = 1u << 16;   // linear and triangle: stay inside across the width
inline constexpr DWORD FilterClampV = 1u << 17;   // ... across the height
inline constexpr DWORD FilterClampW = 1u << 18;   // ... across the depth
inline constexpr DWORD FilterDither = 1u << 19;   // ordered dither when encoding
inline constexpr DWORD FilterDiffuse = 1u << 20;  // error diffusion when encoding
inline constexpr DWORD FilterSrgbIn = 1u << 21;   // source pixels are gamma 2.2 encoded
inline constexpr DWORD FilterSrgbOut = 1u << 22;  // destination pixels are gamma 2.2 encoded
inline constexpr DWORD FilterReservedMask = 0xFF800000u;
// All bits set: the default, FilterTriangle | FilterDither.
inline constexpr DWORD FilterDefault = 0xFFFFFFFFu;

struct TransferOptions {
    // How to scale when the rectangles differ in size, and the encoding
    // modifiers (the Filter* words above).
    DWORD filter = FilterDefault;
    // A source colour (A8R8G8B8) that becomes transparent black; 0 for none.
    D3DCOLOR colorKey = 0;
    // How hard the block encoders search when the destination is a block
    // format (DXT1-DXT5, BC4, BC5, BC7).
    BlockQuality quality = BlockQuality::Fast;
    // The worker threads the transfer may use beside the calling one's
    // work (0 or 1: the calling thread alone). Threads share a transfer only
    // where the bytes come out the same as from one: same-size or unscaled
    // transfers of one slice without dither or error diffusion.
    std::uint32_t threads = 0;
};

}  // namespace qv

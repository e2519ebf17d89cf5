// The DDS writer's choice of header, beside the container writers of
// image/image_writers.h.
#pragma once

#include <cstdint>
#include <vector>

#include "quorvane/image/decoded_image.h"
#include "quorvane/platform/win_types.h"

namespace qv {

// Writes `image` as a DDS file; with `extendedHeader` every format that has a
// DXGI number is written with the extended header, not only the arrays, sRGB
// pictures and formats that need it.
HRESULT WriteDdsImage(const DecodedImage& image, bool extendedHeader, std::vector<std::uint8_t>* out);

// True when DDS can hold sRGB-encoded pixels of `format`.
bool DdsHoldsSrgbFormat(D3DFORMAT format);

}  // namespace qv

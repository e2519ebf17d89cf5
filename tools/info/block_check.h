// quorvane-info --check for pictures whose records point into the file (DDS):
// every block and pixel of every level, face, slice and array element is
// decoded, so that a file the header describes but whose data cannot be
// turned into pixels fails.
#pragma once

#include <string>

#include "quorvane/image/decoded_image.h"
#include "quorvane/platform/d3d9.h"

namespace qv::tools {

// Decodes every record of `image` on `device`. False with `reason` when one
// cannot be decoded.
bool DecodeEveryRecord(IDirect3DDevice9* device, const DecodedImage& image, std::string* reason);

}  // namespace qv::tools

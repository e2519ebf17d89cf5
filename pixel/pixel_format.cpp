// Look-up in the pixel format table.
#include "quorvane/pixel/pixel_format.h"

#include "pixel/pixel_format_table.h"

namespace qv {

// Returned for formats missing from the table: a 32-bit RGB layout with 8 bits each for alpha,
// red, green and blue.
const PixelFormatInfo kFallbackPixelFormat = {D3DFMT_UNKNOWN, PixelKind::Rgb, 32, 0, 8, 8, 8, 8, 0};

// Linear search in which the first match wins; it never returns null.
const PixelFormatInfo& LookUpPixelFormat(D3DFORMAT format) {
    for (const PixelFormatInfo& info : detail::kPixelFormatTable)
        if (info.format == format) return info;
    return kFallbackPixelFormat;
}

}  // namespace qv

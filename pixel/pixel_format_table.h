// The pixel format table as PixelFormatInfo rows. The rows are not typed
// here: they are derived at compile time from the library's one format table
// (platform/d3d9/formats.h), which the Direct3D layer below also sizes its
// surfaces with. Kept as constant data in a header so that compile-time checks
// (here and in the row codecs) can read it.
#pragma once

#include <array>
#include <cstddef>

#include "platform/d3d9/formats.h"
#include "quorvane/pixel/pixel_format.h"

namespace qv::detail {

static_assert(static_cast<std::uint32_t>(PixelKind::Rgb) == static_cast<std::uint32_t>(platform::FormatKind::Rgb) &&
                  static_cast<std::uint32_t>(PixelKind::Palette) ==
                      static_cast<std::uint32_t>(platform::FormatKind::Palette) &&
                  static_cast<std::uint32_t>(PixelKind::Luminance) ==
                      static_cast<std::uint32_t>(platform::FormatKind::Luminance) &&
                  static_cast<std::uint32_t>(PixelKind::Signed) ==
                      static_cast<std::uint32_t>(platform::FormatKind::Signed) &&
                  static_cast<std::uint32_t>(PixelKind::Depth) ==
                      static_cast<std::uint32_t>(platform::FormatKind::Depth),
              "pixel kinds and format kinds share their values");
static_assert(FMT_A16L16 == platform::kFormatA16L16 && FMT_R16G16B16 == platform::kFormatR16G16B16,
              "the internal 16-bit formats have one code each");

inline constexpr std::size_t kPixelFormatCount = platform::kFormatCount;

constexpr PixelFormatInfo ToPixelFormatInfo(const platform::FormatLayout& row) {
    return {row.format,   static_cast<PixelKind>(row.kind), row.bitsPerPixel, row.extraBits, row.alphaBits,
            row.redBits,  row.greenBits,                    row.blueBits,     row.plainWord};
}

inline constexpr std::array<PixelFormatInfo, kPixelFormatCount> kPixelFormatTable = [] {
    std::array<PixelFormatInfo, kPixelFormatCount> rows{};
    for (std::size_t i = 0; i < kPixelFormatCount; ++i) rows[i] = ToPixelFormatInfo(platform::kFormatLayouts[i]);
    return rows;
}();

// Index of the row of `format`, or kPixelFormatCount; usable in constant
// expressions.
constexpr std::size_t FindPixelFormat(D3DFORMAT format) {
    for (std::size_t i = 0; i < kPixelFormatCount; ++i)
        if (kPixelFormatTable[i].format == format) return i;
    return kPixelFormatCount;
}

}  // namespace qv::detail

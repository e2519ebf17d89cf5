// Compile-time checks of the format table: the rest of the library relies on
// them when it sizes memory from a row.
#include "platform/d3d9/formats.h"

namespace qv::platform {
namespace {

constexpr bool CodesAreUnique() {
    for (std::size_t i = 0; i < kFormatCount; ++i)
        for (std::size_t j = i + 1; j < kFormatCount; ++j)
            if (kFormatLayouts[i].format == kFormatLayouts[j].format) return false;
    return true;
}
static_assert(CodesAreUnique(), "no format code appears twice");

// Pixel rows are whole bytes; pairs and blocks keep 16 bits per pixel as
// their nominal size; only blocks have a block size.
constexpr bool ShapesAgreeWithSizes() {
    for (const FormatLayout& row : kFormatLayouts) {
        if (row.bitsPerPixel == 0) return false;
        if (row.shape == FormatShape::Pixel && row.bitsPerPixel % 8 != 0) return false;
        if (row.shape != FormatShape::Pixel && row.bitsPerPixel != 16) return false;
        if ((row.shape == FormatShape::Block) != (row.blockBytes != 0)) return false;
    }
    return true;
}
static_assert(ShapesAgreeWithSizes(), "a row's shape disagrees with its sizes");

// A plain pixel is one integer word of 8, 16, 32 or 64 bits.
constexpr bool PlainWordsAreWords() {
    for (const FormatLayout& row : kFormatLayouts) {
        const std::uint32_t bits = row.bitsPerPixel;
        if (row.plainWord != 0 && bits != 8 && bits != 16 && bits != 32 && bits != 64) return false;
    }
    return true;
}
static_assert(PlainWordsAreWords(), "a plain-word row is not 8, 16, 32 or 64 bits wide");

static_assert(kFormatCount == 64, "57 Direct3D formats (ATI1 and ATI2 among them), our five block formats and the two 16-bit-per-channel ones");

}  // namespace
}  // namespace qv::platform

// Gamma correction of PNG files with a gAMA chunk (and no sRGB chunk),
// for a screen gamma of 2.2.
#pragma once

#include <cstdint>

namespace qv {

struct PngGamma {
    bool correct = false;  // file and screen gamma do not cancel out
    std::int64_t exponent = 0;  // 1 / (file gamma x screen gamma), in units of 1/100000
};

// `fileGamma` is the gAMA value in units of 1/100000.
PngGamma MakePngGamma(std::uint32_t fileGamma);

// The table for 8-bit samples.
void FillPngGamma8(const PngGamma& gamma, std::uint8_t table[256]);

// The table for every 16-bit sample value; `significantBits` from sBIT (0:
// all 16 bits count).
void FillPngGamma16(const PngGamma& gamma, std::uint8_t significantBits, std::uint16_t table[65536]);

// The table that corrects the colours of a palette.
void FillPngPaletteGamma(std::uint32_t fileGamma, std::uint8_t table[256]);

}  // namespace qv

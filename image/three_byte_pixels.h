// Rows of three-byte pixels widened to 32-bit words, as the BMP and PPM
// readers write them straight into surfaces.
#pragma once

#include <cstdint>

#include "platform/cpu/kernel_choice.h"

namespace qv {

struct ThreeBytePixelKernels {
    // Blue, green, red bytes to little-endian words with `fourth` in the top
    // byte (the bytes of the pixel kept in place).
    void (*widenBgr)(const std::uint8_t* in, std::uint32_t* out, std::uint32_t count, std::uint32_t fourth);
    // Red, green, blue bytes to 0xFFRRGGBB words.
    void (*widenRgb)(const std::uint8_t* in, std::uint32_t* out, std::uint32_t count);
};

// The variants (portable, SSE2), by level; null for a level without one.
// No variant reads past the last pixel's three bytes.
const ThreeBytePixelKernels* ThreeBytePixelKernelsVariant(platform::KernelSet set);

// The variant this process chose.
const ThreeBytePixelKernels& ChosenThreeBytePixelKernels();

}  // namespace qv

// Reverses the five PNG row filters in place.
#pragma once

#include <cstdint>

#include "platform/cpu/kernel_choice.h"

namespace qv {

// Turns the filtered bytes of `row` (`bytes` long, without its filter byte)
// back into samples, given the already restored row above (`prior`, all
// zeros for the first row of a pass) and the bytes per pixel (`stride`, 1
// for pixels smaller than a byte). Filter types above 4 leave the row as it
// is; the caller has refused them before. At least one byte after the end
// of `row` and of `prior` must be readable.
void UnfilterPngRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::uint32_t bytes,
                    std::uint32_t stride);

// The variants UnfilterPngRow chooses from (portable and SSE2), by level;
// null for a level without one. Tests compare each with the portable one.
using PngUnfilterKernel = void (*)(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior,
                                   std::uint32_t bytes, std::uint32_t stride);
PngUnfilterKernel PngUnfilterVariant(platform::KernelSet set);

}  // namespace qv

// Sets the fourth byte of each four-byte pixel of a row to 0: the JPEG
// reader's last step for X8 destinations.
#pragma once

#include <cstdint>

#include "platform/cpu/kernel_choice.h"

namespace qv {

// Clears the top bytes of `width` pixels with the chosen variant.
void ClearTopBytes(std::uint8_t* row, std::uint32_t width);

// The variants (portable, SSE2), by level; null for a level without one.
using ClearTopBytesKernel = void (*)(std::uint8_t* row, std::uint32_t width);
ClearTopBytesKernel ClearTopBytesVariant(platform::KernelSet set);

}  // namespace qv

// A box of pixels: columns left .. right - 1, rows top .. bottom - 1 and
// slices front .. back - 1.
#pragma once

#include <cstdint>

namespace qv {

struct PixelBox {
    std::uint32_t left;
    std::uint32_t top;
    std::uint32_t right;
    std::uint32_t bottom;
    std::uint32_t front;
    std::uint32_t back;
};

}  // namespace qv

// BC7 blocks (not yet implemented).
#include "pixel/bc_blocks.h"

namespace qv::detail {

HRESULT DecodeBc7Block(FloatPixel*, const std::uint8_t*) { return E_FAIL; }
HRESULT EncodeBc7Block(std::uint8_t*, const FloatPixel*, bool) { return E_FAIL; }

}  // namespace qv::detail

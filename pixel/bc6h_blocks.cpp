// BC6H blocks (not yet implemented).
#include "pixel/bc_blocks.h"

namespace qv::detail {

HRESULT DecodeBc6hBlock(FloatPixel*, const std::uint8_t*) { return E_FAIL; }
HRESULT DecodeBc6sBlock(FloatPixel*, const std::uint8_t*) { return E_FAIL; }

}  // namespace qv::detail

// BC7 block encoding (not yet implemented).
#include "pixel/bc_blocks.h"

namespace qv::detail {

HRESULT EncodeBc7Block(std::uint8_t*, const FloatPixel*, bool) { return E_FAIL; }

}  // namespace qv::detail

// BC4 and BC5 blocks (not yet implemented).
#include "pixel/bc_blocks.h"

namespace qv::detail {

HRESULT DecodeBc4Block(FloatPixel*, const std::uint8_t*) { return E_FAIL; }
HRESULT DecodeBc4sBlock(FloatPixel*, const std::uint8_t*) { return E_FAIL; }
HRESULT DecodeBc5Block(FloatPixel*, const std::uint8_t*) { return E_FAIL; }
HRESULT DecodeBc5sBlock(FloatPixel*, const std::uint8_t*) { return E_FAIL; }
HRESULT EncodeBc4Block(std::uint8_t*, const FloatPixel*, bool) { return E_FAIL; }
HRESULT EncodeBc4sBlock(std::uint8_t*, const FloatPixel*, bool) { return E_FAIL; }
HRESULT EncodeBc5Block(std::uint8_t*, const FloatPixel*, bool) { return E_FAIL; }
HRESULT EncodeBc5sBlock(std::uint8_t*, const FloatPixel*, bool) { return E_FAIL; }

}  // namespace qv::detail

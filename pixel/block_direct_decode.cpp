// Direct block decoders: the block decoders' own integer results stored in
// the destination's byte order.
#include "pixel/block_direct_decode.h"

#include <cstring>

#include "pixel/bc6h_blocks.h"
#include "pixel/bc7_blocks.h"

namespace qv::detail {
namespace {

// BC7 into A8R8G8B8 (B, G, R, A bytes) or A8B8G8R8 (R, G, B, A bytes),
// each block's pixels stored straight into the rows.
template <bool Bgra>
void Bc7Rows(const std::uint8_t* blocks, std::uint32_t count, std::uint8_t* out, std::uint32_t pitch) {
    for (std::uint32_t b = 0; b < count; ++b, blocks += 16) DecodeBc7Pixels(out + 16 * std::size_t{b}, pitch, blocks, Bgra);
}

// BC6H into A16B16G16R16F: R, G, B halves and alpha 1.
template <bool Signed>
void Bc6hRows(const std::uint8_t* blocks, std::uint32_t count, std::uint8_t* out, std::uint32_t pitch) {
    for (std::uint32_t b = 0; b < count; ++b, blocks += 16)
        DecodeBc6hPixels(out + 32 * std::size_t{b}, pitch, blocks, Signed);
}

struct DirectDecoder {
    D3DFORMAT source;
    D3DFORMAT destination;
    BlockRowDecoder decode;
};

constexpr DirectDecoder kDirectDecoders[] = {
    {QVFMT_BC7, D3DFMT_A8R8G8B8, Bc7Rows<true>},
    {QVFMT_BC7, D3DFMT_A8B8G8R8, Bc7Rows<false>},
    {QVFMT_BC6H, D3DFMT_A16B16G16R16F, Bc6hRows<false>},
    {QVFMT_BC6S, D3DFMT_A16B16G16R16F, Bc6hRows<true>},
};

}  // namespace

BlockRowDecoder FindDirectBlockDecoder(D3DFORMAT source, D3DFORMAT destination) {
    for (const DirectDecoder& d : kDirectDecoders)
        if (d.source == source && d.destination == destination) return d.decode;
    return nullptr;
}

}  // namespace qv::detail

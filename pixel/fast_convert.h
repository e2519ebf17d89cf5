// Integer row conversions for the format pairs that loading meets every day
// (the readers' outputs into the common 32-bit and 16-bit surface formats).
// Each kernel writes exactly the bytes that decoding a row into FloatPixels
// and encoding it again would, without the float rows: a conversion takes
// this path only when the codecs ask for nothing the kernels leave out.
#pragma once

#include <cstdint>
#include <span>

#include "pixel/pixel_codec.h"
#include "platform/cpu/kernel_choice.h"

namespace qv::detail {

// Converts `count` pixels of one row from `in` to `out` (any alignment).
// `context` is the converter's own table (palette sources) or null.
using FastRowKernel = void (*)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                               const void* context);

struct FastFormatPair {
    D3DFORMAT source;
    D3DFORMAT destination;
};

// Every pair that has a kernel.
std::span<const FastFormatPair> FastFormatPairs();

// The kernel of a pair in the variant `set` (portable, SSE2), or null when
// the pair or the set has none. Palette sources need the table that
// FastRowConverter builds. Converters use the variant this process chose.
FastRowKernel FindFastRowKernel(platform::KernelSet set, D3DFORMAT source, D3DFORMAT destination);

// The fast conversion between a linked source and destination codec.
class FastRowConverter {
public:
    // True when the pair has a kernel and the codecs ask for nothing beyond
    // it: no colour key, gamma on neither side or on both (which cancels),
    // no dither, no error diffusion. The caller checks the sizes.
    bool Prepare(const PixelCodec& source, const PixelCodec& destination);

    void ConvertRow(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) const {
        kernel_(in, out, count, context_);
    }

private:
    FastRowKernel kernel_ = nullptr;
    const void* context_ = nullptr;
    // Palette sources: the destination pixel of each index.
    std::uint32_t paletteWords_[256]{};
};

}  // namespace qv::detail

// The image data of a PNG file: the filtered rows of its one pass (or seven
// interlaced passes) and their inflation into one buffer.
#pragma once

#include <cstdint>

#include "image/png_chunks.h"

namespace qv {

// One pass of filtered rows: each row is a filter byte and rowBytes bytes.
struct PngPass {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t dx = 1;
    std::uint32_t dy = 1;
    std::uint32_t width = 0;  // pixels of a row of the pass
    std::uint32_t height = 0; // rows of the pass
    std::uint32_t rowBytes = 0;
    std::uint64_t offset = 0; // of its first row in the inflated buffer
};

struct PngLayout {
    PngPass passes[7];
    std::uint32_t passCount = 0;
    std::uint32_t filterStride = 1;  // bytes per pixel as the filters see them (at least 1)
    std::uint64_t inflatedBytes = 0;
};

PngLayout MakePngLayout(const PngChunks& chunks);

// Where the data of several IDAT chunks may be joined into the one stream
// the one-call inflater needs: memory the caller lends (rows that are
// written only after the inflation), or, when `memory` is null, a buffer of
// the inflater's own of at most `bytes`. Data that does not fit is inflated
// piece by piece from the chunks instead, with no copy, so that a load never
// holds a compressed copy beside the inflated rows beyond what the caller
// allows.
struct PngJoinSpace {
    std::uint8_t* memory = nullptr;
    std::uint64_t bytes = 0;
};

// Inflates the IDAT chunks that start at chunks.firstIdat into `out`
// (layout.inflatedBytes), checking CRCs and filter bytes, and refusing with
// the cause libpng's row reader gives for the same bytes (truncation, CRC
// error, corrupt stream, bad filter type). Data after what the picture
// needs is ignored.
HRESULT InflatePngData(const std::uint8_t* data, std::uint32_t size, const PngChunks& chunks,
                       const PngLayout& layout, std::uint8_t* out, const PngJoinSpace& join);

}  // namespace qv

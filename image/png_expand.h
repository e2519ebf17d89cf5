// Turns restored PNG samples into the pixels the reader gives: the record
// format chosen from the colour type, bit depth and colour key, with the
// file's gamma applied when it has a gAMA chunk and no sRGB chunk; or, for
// 8-bit colour and grey, straight into A8R8G8B8 or X8R8G8B8 destination
// rows with the bytes a transfer of the record would give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/png_chunks.h"
#include "quorvane/platform/d3d9_types.h"

namespace qv {

// The record format for the file's colour type, bit depth and colour key.
D3DFORMAT PngRecordFormat(const PngChunks& chunks);

// Bytes per pixel of a record format the reader gives.
std::uint32_t PngPixelBytes(D3DFORMAT format);

// Whether rows of this file can be written straight into rows of
// `destination` (A8R8G8B8 or X8R8G8B8) with the same bytes that decoding into
// the record and transferring it would give.
bool PngWritesDirectly(const PngChunks& chunks, D3DFORMAT destination);

class PngRowExpander {
public:
    // `target` is the record format, or A8R8G8B8 or X8R8G8B8 where
    // PngWritesDirectly allows it. False when the gamma table cannot be had.
    bool Init(const PngChunks& chunks, D3DFORMAT target);

    // Writes the `count` pixels of a restored row `samples` to `out`, one
    // pixel every `step` bytes.
    void Write(const std::uint8_t* samples, std::uint32_t count, std::uint8_t* out, std::size_t step) const;

    std::uint32_t PixelBytes() const { return pixelBytes_; }

private:
    void WriteGrey(const std::uint8_t* samples, std::uint32_t count, std::uint8_t* out, std::size_t step) const;
    void WriteColour8(const std::uint8_t* samples, std::uint32_t count, std::uint8_t* out, std::size_t step) const;
    void WriteSixteen(const std::uint8_t* samples, std::uint32_t count, std::uint8_t* out, std::size_t step) const;

    const PngChunks* chunks_ = nullptr;
    D3DFORMAT target_ = D3DFMT_UNKNOWN;
    std::uint32_t pixelBytes_ = 0;
    // Four-byte colour: the fourth byte of each pixel is (alpha & keep) | set.
    std::uint32_t fourthKeep_ = 0xFF;
    std::uint32_t fourthSet_ = 0;
    bool gamma_ = false;
    std::uint8_t gamma8_[256]{};
    std::unique_ptr<std::uint16_t[]> gamma16_;
};

}  // namespace qv

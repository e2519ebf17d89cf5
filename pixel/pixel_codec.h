// Row codecs: read rows of one pixel format into rows of FloatPixel and write
// them back, with colour key, gamma, ordered dither, error diffusion, palette
// look-up and range conversion.
#pragma once

#include <cstdint>
#include <memory>

#include "quorvane/pixel/block_quality.h"
#include "quorvane/pixel/pixel_box.h"
#include "quorvane/platform/d3d9_types.h"
#include "quorvane/platform/win_types.h"

namespace qv {

struct FloatPixel {
    float r;
    float g;
    float b;
    float a;
};

enum class ChannelRange : std::uint32_t {
    Unsigned = 1,   // all four channels in 0..1
    SignedXyz = 2,  // r, g, b in -1..1; a in 0..1
    Signed = 3,     // all four in -1..1
    Float = 4,      // unbounded
};

// A box of pixels: left, top, right, bottom, front, back (exclusive ends).
// The memory a codec works on.
struct PixelRegion {
    void* bits = nullptr;  // coordinates count from the pixel (or block) here
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::uint32_t rowPitch = 0;    // for DXT: bytes per row of 4 x 4 blocks
    std::uint32_t slicePitch = 0;
    PixelBox extent{};             // all valid pixels (read by the block codec only)
    PixelBox box{};                // the pixels to read or write
    std::uint32_t dither = 0;      // nonzero: ordered dither on encode
    std::uint32_t diffuse = 0;     // nonzero: error diffusion on encode
    std::uint32_t srgb = 0;        // nonzero: memory holds gamma 2.2 colour
    std::uint32_t colorKey = 0;    // A8R8G8B8; 0 means no key
    const PALETTEENTRY* palette = nullptr;  // 256 entries or null
    BlockQuality quality = BlockQuality::Fast;  // how hard a block format's encoder searches
};

class PixelCodec {
public:
    virtual ~PixelCodec();

    // Decodes row `row` of slice `slice` of the box into `width()` pixels.
    virtual void DecodeRow(std::uint32_t row, std::uint32_t slice, FloatPixel* out);
    // Encodes `width()` pixels into row `row` of slice `slice`; may overwrite
    // `in`. Rows of one slice must be encoded in increasing order.
    virtual void EncodeRow(std::uint32_t row, std::uint32_t slice, FloatPixel* in);
    // Makes the key colour exactly what DecodeRow yields for a pixel stored
    // from the key.
    virtual void QuantizeColorKey();

    // Prepares this codec to encode rows that `source` decoded: their range
    // is converted into this codec's own on encode, and when both sides are
    // gamma encoded both take the square and the root instead of the table.
    // S_OK, or E_OUTOFMEMORY when the conversion row cannot be allocated.
    HRESULT PrepareForSource(PixelCodec& source);
    // When this codec and `other` are both gamma encoded, neither applies
    // its gamma step any more: a transfer that moves pixels without mixing
    // them keeps the stored values as they are.
    void SkipGammaWhenBothEncoded(PixelCodec& other);

    D3DFORMAT format() const { return format_; }
    ChannelRange range() const { return range_; }
    // False for the codecs of pairs and blocks, which have no bytes per pixel.
    bool hasPixelSize() const { return hasPixelSize_; }
    // The codec converts between gamma 2.2 colour in memory and linear rows.
    bool srgb() const { return srgb_; }
    std::uint32_t colorKey() const { return colorKey_; }
    bool isPalettized() const { return isPalettized_; }
    // 256 entries for palettized formats, else null.
    const FloatPixel* palette() const { return palette_.get(); }
    // Ordered dither on encode (else every pixel is rounded).
    bool dithers() const;
    // Error diffusion on encode.
    bool diffuses() const { return diffusionBuffer_ != nullptr; }
    // Pixel codecs: the first pixel of the box, which then starts at (0, 0, 0).
    // Pair and block codecs: the region's bits, with the box as given.
    std::uint8_t* origin() const { return origin_; }
    const PixelBox& box() const { return box_; }
    std::uint32_t rowPitch() const { return rowPitch_; }
    std::uint32_t slicePitch() const { return slicePitch_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t depth() const { return depth_; }
    std::uint32_t rowBytes() const { return rowBytes_; }
    std::uint32_t bytesPerPixel() const { return bytesPerPixel_; }
    // E_OUTOFMEMORY once a working buffer that the codec makes while rows
    // arrive could not be had (those rows were dropped); S_OK otherwise. A
    // transfer checks it before it reports success.
    HRESULT status() const { return status_; }

protected:
    PixelCodec() = default;
    // Sets the shared fields from the region. `bitsPerPixel` is 0 for codecs
    // without a fixed pixel size (pairs, blocks): their origin stays at `bits`
    // and their box keeps its absolute coordinates. With `diffuse` set the
    // diffusion row is allocated here, and a palettized format gets its
    // palette here; either is null afterwards when that failed.
    PixelCodec(const PixelRegion& region, std::uint32_t bitsPerPixel, ChannelRange codecRange);
    PixelCodec(const PixelCodec&) = delete;
    PixelCodec& operator=(const PixelCodec&) = delete;

    // Shared passes over a row of `count` pixels.
    // Pixels equal to keyColor_ in all four channels become (0, 0, 0, 0).
    void ApplyColorKey(FloatPixel* row, std::uint32_t count) const;
    // Undoes the gamma 2.2 encoding in place (when srgb_ is set).
    void GammaDecodeRow(FloatPixel* row, std::uint32_t count) const;
    // The first steps of every EncodeRow: range conversion from the linked
    // source and gamma encoding, each only when needed. Returns the row the
    // rest of the encoder works on: the conversion row, or `in` itself.
    FloatPixel* PrepareEncodeRow(FloatPixel* in, std::uint32_t count);
    // Address of the first pixel of a row of the box (pixel codecs).
    std::uint8_t* RowAddress(std::uint32_t row, std::uint32_t slice) const;

    // What the codecs' row loops read directly.
    bool srgb_ = false;
    std::uint32_t colorKey_ = 0;
    std::uint8_t* origin_ = nullptr;
    FloatPixel keyColor_{};
    const float* ditherTable_ = nullptr;
    std::unique_ptr<FloatPixel[]> palette_;          // 256 entries
    std::unique_ptr<FloatPixel[]> diffusionBuffer_;  // width + 2 entries
    PixelBox box_{};
    std::uint32_t rowPitch_ = 0;
    std::uint32_t slicePitch_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t depth_ = 0;
    HRESULT status_ = S_OK;

private:
    D3DFORMAT format_ = D3DFMT_UNKNOWN;
    ChannelRange range_ = ChannelRange::Unsigned;
    bool hasPixelSize_ = false;
    bool bothSrgb_ = false;
    bool isPalettized_ = false;
    std::uint32_t sourceRange_ = 0;                // a ChannelRange value, or 0
    std::unique_ptr<FloatPixel[]> convertBuffer_;  // width entries
    std::uint32_t rowBytes_ = 0;
    std::uint32_t bytesPerPixel_ = 0;
};

// A new codec for the region's format in `*codec`: S_OK; E_FAIL when the
// format has no codec or the region cannot be described; E_OUTOFMEMORY when
// the codec or one of its buffers cannot be allocated.
HRESULT CreatePixelCodec(const PixelRegion& region, std::unique_ptr<PixelCodec>* codec);

// The same, null on any failure.
std::unique_ptr<PixelCodec> CreatePixelCodec(const PixelRegion& region);

// Tells `destination` about its source before the first EncodeRow
// (PixelCodec::PrepareForSource). S_OK, D3DERR_INVALIDCALL for a null codec,
// or E_OUTOFMEMORY when the conversion row cannot be allocated.
HRESULT LinkSource(PixelCodec* destination, PixelCodec* source);

}  // namespace qv

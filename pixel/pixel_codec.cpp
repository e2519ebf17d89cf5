// The codec base: construction from a region, the shared passes (colour key,
// gamma, range conversion), the colour-key round trip, the factory and the
// link between a source and a destination codec.
#include "pixel/pixel_codec.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "pixel/block_formats.h"
#include "pixel/codec_internal.h"
#include "quorvane/math/math.h"

namespace qv {

namespace detail {

// Turns a step of the 32-step pattern into a fraction: k from 0 to 31 gives 0 to 31/32, so an
// added dither value never reaches a whole quantisation step.
constexpr float Dither32(int k) { return static_cast<float>(k) / 32.0f; }

// Four rows of eight entries, each row holding one four-entry pattern twice. A codec starts
// reading at (row & 3) * 8 + (slice & 3) and steps up to three more entries, so every read stays
// inside one row. Over the whole table the entries average 16/32, the same as the flat table.
const float kOrderedDitherTable[32] = {
    Dither32(31), Dither32(15), Dither32(27), Dither32(11), Dither32(31), Dither32(15), Dither32(27), Dither32(11),
    Dither32(7),  Dither32(23), Dither32(3),  Dither32(19), Dither32(7),  Dither32(23), Dither32(3),  Dither32(19),
    Dither32(25), Dither32(9),  Dither32(29), Dither32(13), Dither32(25), Dither32(9),  Dither32(29), Dither32(13),
    Dither32(1),  Dither32(17), Dither32(5),  Dither32(21), Dither32(1),  Dither32(17), Dither32(5),  Dither32(21),
};

// Every entry is 0.5, so trunc(v * m + 0.5) rounds non-negative values to the nearest step.
// dithers() recognises the undithered case by this table's address, not by its values.
const float kFlatDitherTable[32] = {
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
};

namespace {

// Gamma 2.2 as a power of 1/1.1 (encode) or 1.1 (decode) over 254 steps,
// indexed through a square root or a square; entry 255 lets x = 1 read one
// past entry 254.
struct GammaTables {
    float encode[256];
    float decode[256];
    GammaTables() {
        // Example: k = 127 gives encode (0.5)^(1/1.1) and decode (0.5)^1.1; k = 254 gives 1 in
        // both tables.
        for (int k = 0; k < 255; ++k) {
            encode[k] = static_cast<float>(std::pow(k / 254.0, 1.0 / 1.1));
            decode[k] = static_cast<float>(std::pow(k / 254.0, 1.1));
        }
        encode[255] = 1.0f;
        decode[255] = 1.0f;
    }
};

// Built once, on first use; a function-local static is initialised once even when several threads
// call this.
const GammaTables& Gamma() {
    static const GammaTables tables;
    return tables;
}

// Interpolates table[u] for u in table steps. Values outside the table (inputs
// outside 0..1, or not numbers) read its first or last step.
inline float InterpolateGamma(const float* table, float u) {
    u = u >= 0.0f ? u : 0.0f;
    u = u <= 254.0f ? u : 254.0f;
    // Example: u = 127.5 gives k = 127 and the mean of entries 127 and 128. u = 254 gives k = 254
    // and a zero fraction, so entry 255 adds nothing.
    const int k = static_cast<int>(u);
    return table[k] + (table[k + 1] - table[k]) * (u - static_cast<float>(k));
}

// x^(1/2) with the table-driven reciprocal square root; 0 (and anything not
// above 0) maps to 0.
inline float SquareRoot(float x) { return x > 0.0f ? x * FastInvSqrt(x) : 0.0f; }

// Gives x^(1/2.2) in two steps: the square root gives x^(1/2), and the table read at sqrt(x) * 254
// raises that to 1/1.1. Example: x = 0.25 gives a root of 0.5 and u = 127. With both set, only the
// root is taken, matching the plain square in GammaDecode.
inline float GammaEncode(float x, bool both, const float* table) {
    if (both) return SquareRoot(x);
    // Every input from 1 up reads the table's last step.
    return InterpolateGamma(table, SquareRoot(x <= 1.0f ? x : 1.0f) * 254.0f);
}

// Gives x^2.2 in the reverse order: the square, then the table raises it to 1.1. Inputs above 1
// are not capped here; InterpolateGamma clamps u to 254 instead.
inline float GammaDecode(float x, bool both, const float* table) {
    if (both) return x * x;
    return InterpolateGamma(table, x * x * 254.0f);
}

// A NaN fails the first comparison and becomes lo.
inline float Clamp(float v, float lo, float hi) {
    v = v >= lo ? v : lo;
    return v <= hi ? v : hi;
}

}  // namespace

// Unsigned 0..1 and signed -1..1 values map into each other by (v + 1) / 2 and 2v - 1. Float input
// is clamped into the target's bounds. Pairs not handled here (equal ranges, or a Float target)
// copy the pixel unchanged. in and out may be the same row, because each pixel is read whole
// before its slot is written.
void ConvertRange(const FloatPixel* in, FloatPixel* out, std::uint32_t count, ChannelRange from, ChannelRange to) {
    const auto half = [](float v) { return (v + 1.0f) * 0.5f; };
    const auto twice = [](float v) { return v * 2.0f - 1.0f; };
    for (std::uint32_t x = 0; x < count; ++x) {
        FloatPixel p = in[x];
        if (from == to) {
        } else if (to == ChannelRange::Unsigned) {
            if (from == ChannelRange::SignedXyz) {
                // SignedXyz alpha is already 0..1, so only colour moves: -1 becomes 0, 0 becomes
                // 0.5 and 1 stays 1.
                p = {half(p.r), half(p.g), half(p.b), p.a};
            } else if (from == ChannelRange::Signed) {
                p = {half(p.r), half(p.g), half(p.b), half(p.a)};
            } else if (from == ChannelRange::Float) {
                p = {Clamp(p.r, 0, 1), Clamp(p.g, 0, 1), Clamp(p.b, 0, 1), Clamp(p.a, 0, 1)};
            }
        } else if (to == ChannelRange::SignedXyz) {
            if (from == ChannelRange::Unsigned) {
                p = {twice(p.r), twice(p.g), twice(p.b), p.a};
            } else if (from == ChannelRange::Signed) {
                // Signed and SignedXyz differ only in alpha, so only alpha moves from -1..1 into
                // 0..1.
                p.a = half(p.a);
            } else if (from == ChannelRange::Float) {
                p = {Clamp(p.r, -1, 1), Clamp(p.g, -1, 1), Clamp(p.b, -1, 1), Clamp(p.a, 0, 1)};
            }
        } else if (to == ChannelRange::Signed) {
            if (from == ChannelRange::Unsigned) {
                p = {twice(p.r), twice(p.g), twice(p.b), twice(p.a)};
            } else if (from == ChannelRange::SignedXyz) {
                // The reverse of the Signed to SignedXyz case: only alpha is widened back to
                // -1..1.
                p.a = twice(p.a);
            } else if (from == ChannelRange::Float) {
                p = {Clamp(p.r, -1, 1), Clamp(p.g, -1, 1), Clamp(p.b, -1, 1), Clamp(p.a, -1, 1)};
            }
        }
        out[x] = p;
    }
}

// Searches all 256 entries by squared Euclidean distance. The strict < keeps the lowest index on
// ties. A pixel whose distances are all NaN, or none below FLT_MAX, gets index 0. Alpha counts
// only when withAlpha is set.
std::uint32_t NearestPaletteEntry(const FloatPixel* palette, const FloatPixel& pixel, bool withAlpha) {
    float best = FLT_MAX;
    std::uint32_t bestIndex = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const float dr = pixel.r - palette[i].r;
        const float dg = pixel.g - palette[i].g;
        const float db = pixel.b - palette[i].b;
        float distance = dr * dr + dg * dg + db * db;
        if (withAlpha) {
            const float da = pixel.a - palette[i].a;
            distance += da * da;
        }
        if (distance < best) {
            best = distance;
            bestIndex = i;
        }
    }
    return bestIndex;
}

}  // namespace detail

PixelCodec::PixelCodec(const PixelRegion& region, std::uint32_t bitsPerPixel, ChannelRange codecRange) {
    format_ = region.format;
    range_ = codecRange;
    rowPitch_ = region.rowPitch;
    slicePitch_ = region.slicePitch;
    box_ = region.box;
    colorKey_ = region.colorKey;
    // 0 bits (pairs, blocks) gives 0 bytes; 24 bits gives 3.
    bytesPerPixel_ = bitsPerPixel / 8;
    hasPixelSize_ = bitsPerPixel != 0;
    isPalettized_ = format_ == D3DFMT_P8 || format_ == D3DFMT_A8P8;
    // Only this choice sets whether the codec dithers; dithers() compares against the flat table.
    ditherTable_ = region.dither ? detail::kOrderedDitherTable : detail::kFlatDitherTable;

    // Signed channels carry no gamma; the L channel of L6V5U5 is the exception.
    srgb_ = region.srgb != 0;
    if (range_ == ChannelRange::Signed || (range_ == ChannelRange::SignedXyz && format_ != D3DFMT_L6V5U5))
        srgb_ = false;

    // colorKey_ is A8R8G8B8: red in bits 16..23, green 8..15, blue 0..7 and alpha 24..31, each
    // scaled to 0..1. Example: 0xFF00FF00 gives (0, 1, 0, 1). QuantizeColorKey later replaces this
    // with what a stored pixel decodes to.
    if (colorKey_ != 0) {
        const float scale = 1.0f / 255.0f;
        keyColor_ = {static_cast<float>((colorKey_ >> 16) & 0xFF) * scale,
                     static_cast<float>((colorKey_ >> 8) & 0xFF) * scale, static_cast<float>(colorKey_ & 0xFF) * scale,
                     static_cast<float>(colorKey_ >> 24) * scale};
    }

    // CreatePixelCodec rejects inverted boxes, so these differences do not wrap.
    width_ = box_.right - box_.left;
    height_ = box_.bottom - box_.top;
    depth_ = box_.back - box_.front;
    rowBytes_ = width_ * bytesPerPixel_;

    if (hasPixelSize_) {
        // Moves the origin to the box's first pixel and rebases the box at (0, 0, 0), so
        // RowAddress needs only the row and slice. The size_t products keep large offsets from
        // wrapping at 32 bits.
        origin_ = static_cast<std::uint8_t*>(region.bits) + std::size_t{bytesPerPixel_} * box_.left +
                  std::size_t{rowPitch_} * box_.top + std::size_t{slicePitch_} * box_.front;
        box_ = PixelBox{0, 0, width_, height_, 0, depth_};
    } else {
        origin_ = static_cast<std::uint8_t*>(region.bits);
    }

    if (region.diffuse) {
        // width + 2 entries: the error below pixel x is kept at x + 1, with one spare entry on
        // each side for the neighbours of the end pixels. A failed allocation leaves it null,
        // which CreatePixelCodec reports as E_OUTOFMEMORY.
        diffusionBuffer_.reset(new (std::nothrow) FloatPixel[std::size_t{width_} + 2]);
        if (diffusionBuffer_)
            std::memset(diffusionBuffer_.get(), 0, (std::size_t{width_} + 2) * sizeof(FloatPixel));
    }
    if (isPalettized_) {
        // peFlags is read as alpha. Without a palette in the region, every entry is opaque white.
        palette_.reset(new (std::nothrow) FloatPixel[256]);
        if (palette_) {
            const float scale = 1.0f / 255.0f;
            for (int i = 0; i < 256; ++i) {
                if (region.palette) {
                    const PALETTEENTRY& e = region.palette[i];
                    palette_[i] = {static_cast<float>(e.peRed) * scale, static_cast<float>(e.peGreen) * scale,
                                   static_cast<float>(e.peBlue) * scale, static_cast<float>(e.peFlags) * scale};
                } else {
                    palette_[i] = {1.0f, 1.0f, 1.0f, 1.0f};
                }
            }
        }
    }
}

PixelCodec::~PixelCodec() = default;

// The base reads and writes nothing; RowCodec overrides both, and QuantizeColorKey reaches the
// override through these virtual calls.
void PixelCodec::DecodeRow(std::uint32_t, std::uint32_t, FloatPixel*) {}

void PixelCodec::EncodeRow(std::uint32_t, std::uint32_t, FloatPixel*) {}

bool PixelCodec::dithers() const { return ditherTable_ != detail::kFlatDitherTable; }

// Correct only after the constructor's rebase (pixel codecs). Example: row 2, slice 1, rowPitch
// 256 and slicePitch 4096 give origin + 512 + 4096.
std::uint8_t* PixelCodec::RowAddress(std::uint32_t row, std::uint32_t slice) const {
    return origin_ + std::size_t{row} * rowPitch_ + std::size_t{slice} * slicePitch_;
}

// The test uses exact float equality, which is why QuantizeColorKey first turns keyColor_ into
// what a stored key decodes to.
void PixelCodec::ApplyColorKey(FloatPixel* row, std::uint32_t count) const {
    const FloatPixel key = keyColor_;
    for (std::uint32_t x = 0; x < count; ++x) {
        const FloatPixel& p = row[x];
        if (p.r == key.r && p.g == key.g && p.b == key.b && p.a == key.a) row[x] = FloatPixel{0, 0, 0, 0};
    }
}

// For Unsigned and Float, r, g and b are decoded and alpha stays linear. The only other range that
// keeps srgb_ is SignedXyz for L6V5U5 (see the constructor), and there only alpha is decoded.
void PixelCodec::GammaDecodeRow(FloatPixel* row, std::uint32_t count) const {
    if (!srgb_) return;
    const float* table = detail::Gamma().decode;
    const bool both = bothSrgb_;
    if (range_ == ChannelRange::Unsigned || range_ == ChannelRange::Float) {
        for (std::uint32_t x = 0; x < count; ++x) {
            row[x].r = detail::GammaDecode(row[x].r, both, table);
            row[x].g = detail::GammaDecode(row[x].g, both, table);
            row[x].b = detail::GammaDecode(row[x].b, both, table);
        }
    } else {
        for (std::uint32_t x = 0; x < count; ++x) row[x].a = detail::GammaDecode(row[x].a, both, table);
    }
}

FloatPixel* PixelCodec::PrepareEncodeRow(FloatPixel* in, std::uint32_t count) {
    // Without a conversion row (no LinkSource yet) the steps work in place,
    // which the row's owner allows.
    FloatPixel* const convert = convertBuffer_.get();
    FloatPixel* row = in;
    // Only PrepareForSource sets sourceRange_; 0 means the ranges match or this codec is Float.
    if (sourceRange_ != 0) {
        FloatPixel* out = convert ? convert : row;
        detail::ConvertRange(row, out, count, static_cast<ChannelRange>(sourceRange_), range_);
        row = out;
    }
    if (srgb_) {
        // Gamma follows the range conversion, so it sees values already in this codec's range.
        // Writing out while reading row works because each pixel is read before its slot is
        // written.
        FloatPixel* out = convert ? convert : row;
        const float* table = detail::Gamma().encode;
        const bool both = bothSrgb_;
        if (range_ == ChannelRange::Unsigned || range_ == ChannelRange::Float) {
            for (std::uint32_t x = 0; x < count; ++x)
                out[x] = {detail::GammaEncode(row[x].r, both, table), detail::GammaEncode(row[x].g, both, table),
                          detail::GammaEncode(row[x].b, both, table), row[x].a};
        } else {
            for (std::uint32_t x = 0; x < count; ++x)
                out[x] = {row[x].r, row[x].g, row[x].b, detail::GammaEncode(row[x].a, both, table)};
        }
        row = out;
    }
    return row;
}

void PixelCodec::QuantizeColorKey() {
    // Store the key into a scratch pixel and read it back, undithered, with no
    // key test and without touching the diffusion row of the real rows. The
    // key is compared with pixels as stored, before their gamma is undone, so
    // the round trip runs without gamma (and without range conversion, so
    // the conversion row plays no part either).
    std::uint8_t* const savedOrigin = origin_;
    const float* const savedDither = ditherTable_;
    const std::uint32_t savedKey = colorKey_;
    const std::uint32_t savedWidth = width_, savedHeight = height_, savedDepth = depth_, savedRowBytes = rowBytes_;
    const std::uint32_t savedSourceRange = sourceRange_;
    const bool savedSrgb = srgb_;
    // With diffusionBuffer_ null, RowCodec::EncodeRow takes the ordered path for the scratch
    // pixel.
    std::unique_ptr<FloatPixel[]> savedDiffusion = std::move(diffusionBuffer_);

    alignas(16) std::uint8_t scratch[16] = {};
    origin_ = scratch;
    // With a one-pixel box and rowBytes of one pixel, row 0 of slice 0 is the only pixel the
    // nested calls reach.
    width_ = height_ = depth_ = 1;
    rowBytes_ = bytesPerPixel_;
    // A zero key stops the nested DecodeRow from applying the key to the key itself.
    colorKey_ = 0;
    ditherTable_ = detail::kFlatDitherTable;
    sourceRange_ = 0;
    srgb_ = false;

    // keyColor_ was read as 0..1 values, but signed codecs expect -1..1. Example: a channel byte
    // 0x80 (about 0.502) becomes about 0.004. SignedXyz alpha is left as it is.
    if (range_ == ChannelRange::SignedXyz || range_ == ChannelRange::Signed)
        detail::ConvertRange(&keyColor_, &keyColor_, 1, ChannelRange::Unsigned, range_);
    FloatPixel key = keyColor_;
    // EncodeRow may overwrite its input, so it gets a copy; DecodeRow writes the result straight
    // into keyColor_.
    EncodeRow(0, 0, &key);
    DecodeRow(0, 0, &keyColor_);

    origin_ = savedOrigin;
    ditherTable_ = savedDither;
    colorKey_ = savedKey;
    width_ = savedWidth;
    height_ = savedHeight;
    depth_ = savedDepth;
    rowBytes_ = savedRowBytes;
    sourceRange_ = savedSourceRange;
    srgb_ = savedSrgb;
    diffusionBuffer_ = std::move(savedDiffusion);
}

HRESULT PixelCodec::PrepareForSource(PixelCodec& source) {
    // A Float destination takes any range as it comes, so no conversion is recorded.
    if (source.range_ != range_ && range_ != ChannelRange::Float)
        sourceRange_ = static_cast<std::uint32_t>(source.range_);
    // With no conversion and no gamma, PrepareEncodeRow works in place, so no row is allocated.
    if (sourceRange_ == 0 && !srgb_) return S_OK;
    if (!convertBuffer_) {
        // One row of width_ pixels, reused for every encode and kept when this is called again.
        convertBuffer_.reset(new (std::nothrow) FloatPixel[width_]);
        if (!convertBuffer_) return E_OUTOFMEMORY;
    }
    // Both codecs then use the square and the root instead of the table curve, so the source's
    // decode and this codec's encode undo each other closely.
    if (srgb_ && source.srgb_) {
        bothSrgb_ = true;
        source.bothSrgb_ = true;
    }
    return S_OK;
}

void PixelCodec::SkipGammaWhenBothEncoded(PixelCodec& other) {
    // Unlike PrepareForSource, this turns gamma off on both codecs for the rest of their use.
    if (srgb_ && other.srgb_) {
        srgb_ = false;
        other.srgb_ = false;
    }
}

HRESULT CreatePixelCodec(const PixelRegion& region, std::unique_ptr<PixelCodec>* out) {
    // Cleared first, so *out is null on every failure path.
    out->reset();
    const PixelBox& b = region.box;
    // An empty box (equal ends) passes; an inverted one does not.
    if (region.bits == nullptr || b.right < b.left || b.bottom < b.top || b.back < b.front) return E_FAIL;
    // Rows of FloatPixels and row byte counts must stay within 32-bit sizes.
    if (b.right - b.left > std::numeric_limits<std::uint32_t>::max() / sizeof(FloatPixel) - 2) return E_FAIL;

    std::unique_ptr<PixelCodec> codec;
    // Row codecs are tried first, then block formats, then pair formats; the first table that
    // lists the format decides.
    if (detail::HasRowCodec(region.format)) {
        codec = detail::CreateRowCodec(region);
    } else if (const detail::BlockFormat* blocks = detail::FindBlockFormat(region.format)) {
        // Rounding the box out to whole blocks must stay within 32 bits.
        if (b.right > std::numeric_limits<std::uint32_t>::max() - 3 ||
            b.bottom > std::numeric_limits<std::uint32_t>::max() - 3)
            return E_FAIL;
        codec = detail::CreateDxtCodec(region, *blocks);
    } else if (const detail::PairFormat* pairs = detail::FindPairFormat(region.format)) {
        codec = detail::CreatePackedYuvCodec(region, *pairs);
    } else {
        return E_FAIL;
    }
    // The format has a codec: what is missing now is memory. Diffusion was
    // asked for, and without its row the codec would dither differently
    // from what the caller chose, so it is not made at all.
    if (!codec || FAILED(codec->status())) return E_OUTOFMEMORY;
    if (region.diffuse && !codec->diffuses()) return E_OUTOFMEMORY;
    if (codec->isPalettized() && !codec->palette()) return E_OUTOFMEMORY;
    // The key is quantised only after every buffer exists, because the round trip runs the codec's
    // own EncodeRow and DecodeRow, and a palettized encode needs the palette.
    if (codec->colorKey() != 0) codec->QuantizeColorKey();
    *out = std::move(codec);
    return S_OK;
}

// The HRESULT is dropped; the first step of CreatePixelCodec resets codec, so any failure returns
// null.
std::unique_ptr<PixelCodec> CreatePixelCodec(const PixelRegion& region) {
    std::unique_ptr<PixelCodec> codec;
    CreatePixelCodec(region, &codec);
    return codec;
}

HRESULT LinkSource(PixelCodec* destination, PixelCodec* source) {
    if (!destination || !source) return D3DERR_INVALIDCALL;
    return destination->PrepareForSource(*source);
}

}  // namespace qv

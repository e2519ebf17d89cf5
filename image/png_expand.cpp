// The gamma tables follow libpng's arithmetic to the bit, so that files with
// a gAMA chunk keep giving the bytes they always gave: the file gamma goes
// through the same fixed-point conversions, the correction is skipped when
// file and screen gamma cancel to within 5 percent, 0 and 255 stay put in
// 8-bit tables, and 16-bit tables drop the bits an sBIT chunk calls
// insignificant before looking up.
#include "image/png_expand.h"

#include <cmath>
#include <cstring>
#include <new>

#include "image/png_gamma.h"
#include "quorvane/pixel/pixel_format.h"

namespace qv {
namespace {

// Reads in native byte order; the shifts in WriteColour8 assume the first byte lands in the low 8
// bits, as on a little-endian machine.
inline std::uint32_t LoadWord(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreWord(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
// PNG stores 16-bit samples big-endian, and StoreLittle16 writes them into the record low byte
// first.
inline std::uint32_t BigEndian16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
inline void StoreLittle16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Sample i of a row of `depth`-bit samples (depth 1, 2, 4 or 8).
inline std::uint32_t PackedSample(const std::uint8_t* row, std::uint32_t i, std::uint32_t depth) {
    if (depth == 8) return row[i];
    // Samples are packed from the high bit down. For example, depth 2 and i = 5 give bit 10, so
    // byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
    const std::uint32_t bit = i * depth;
    return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

// Grey samples of fewer than 8 bits scaled to 0..255.
inline std::uint32_t GreyScale(std::uint32_t depth) {
    // Each factor maps the largest sample to 255: 1 x 0xFF, 3 x 0x55 and 15 x 0x11. Eight-bit
    // samples keep their value.
    switch (depth) {
    case 1: return 0xFF;
    case 2: return 0x55;
    case 4: return 0x11;
    default: return 1;
    }
}

}  // namespace

// A colour key has no channel in the file, so keyed grey and RGB get a format with alpha, where
// pixels matching the key get alpha 0.
D3DFORMAT PngRecordFormat(const PngChunks& c) {
    const bool sixteen = c.bitDepth == 16;
    switch (c.colourType) {
    case kPngGrey:
        if (c.hasKey) return sixteen ? static_cast<D3DFORMAT>(FMT_A16L16) : D3DFMT_A8L8;
        return sixteen ? D3DFMT_L16 : D3DFMT_L8;
    case kPngRgb:
        if (c.hasKey) return sixteen ? D3DFMT_A16B16G16R16 : D3DFMT_A8R8G8B8;
        return sixteen ? static_cast<D3DFORMAT>(FMT_R16G16B16) : D3DFMT_X8R8G8B8;
    case kPngPalette: return D3DFMT_P8;
    case kPngGreyAlpha: return sixteen ? static_cast<D3DFORMAT>(FMT_A16L16) : D3DFMT_A8L8;
    case kPngRgbAlpha: return sixteen ? D3DFMT_A16B16G16R16 : D3DFMT_A8R8G8B8;
    default: return D3DFMT_UNKNOWN;
    }
}

std::uint32_t PngPixelBytes(D3DFORMAT format) {
    switch (static_cast<std::uint32_t>(format)) {
    case D3DFMT_L8:
    case D3DFMT_P8: return 1;
    case D3DFMT_A8L8:
    case D3DFMT_L16: return 2;
    case FMT_R16G16B16: return 6;
    case D3DFMT_A16B16G16R16: return 8;
    default: return 4;  // X8R8G8B8, A8R8G8B8, A16L16
    }
}

// Only grey and colour files below 16 bits qualify; WriteGrey and WriteColour8 then fill the
// fourth byte through fourthKeep_ and fourthSet_.
bool PngWritesDirectly(const PngChunks& c, D3DFORMAT destination) {
    if (destination != D3DFMT_A8R8G8B8 && destination != D3DFMT_X8R8G8B8) return false;
    if (c.bitDepth == 16 || c.colourType == kPngPalette) return false;
    return true;
}

bool PngRowExpander::Init(const PngChunks& chunks, D3DFORMAT target) {
    // The chunks are held by pointer, so they must outlive this expander and stay unchanged while
    // Write runs.
    chunks_ = &chunks;
    target_ = target;
    pixelBytes_ = PngPixelBytes(target);
    // The fourth byte of four-byte colour: the alpha the file gives (or 255)
    // in A8R8G8B8; in X8R8G8B8, the 0xFF filler of colour without alpha (a
    // transfer between equal formats copies it) and 0 for anything else (a
    // transfer from another format writes 0 there).
    fourthKeep_ = target == D3DFMT_X8R8G8B8 ? 0 : 0xFF;
    // For example, with an X8R8G8B8 target, an RGB file without a key gets keep 0 and set 0xFF, so
    // its fourth byte is 0xFF. A grey file gets 0 there, and an A8R8G8B8 target gets keep 0xFF and
    // set 0, passing alpha through.
    fourthSet_ = target == D3DFMT_X8R8G8B8 && PngRecordFormat(chunks) == D3DFMT_X8R8G8B8 ? 0xFF : 0;

    gamma_ = false;
    // Palette files write indices, not colours, so no table is built for them; a gamma of 0 means
    // none is in force.
    if (chunks.colourType == kPngPalette || chunks.gamma == 0) return true;
    const PngGamma gamma = MakePngGamma(chunks.gamma);
    if (!gamma.correct) return true;
    gamma_ = true;
    // Below 16 bits, every grey or colour sample is an 8-bit value (grey is scaled first), so 256
    // entries cover them.
    if (chunks.bitDepth < 16) {
        FillPngGamma8(gamma, gamma8_);
        return true;
    }
    // There is one entry per 16-bit value. With nothrow, a failed allocation becomes Init's false
    // instead of an exception.
    gamma16_.reset(new (std::nothrow) std::uint16_t[65536]);
    if (gamma16_ == nullptr) return false;
    FillPngGamma16(gamma, chunks.significantBits, gamma16_.get());
    return true;
}

void PngRowExpander::Write(const std::uint8_t* samples, std::uint32_t count, std::uint8_t* out,
                           std::size_t step) const {
    const PngChunks& c = *chunks_;
    if (c.colourType == kPngPalette) {
        // The palette index goes out unchanged as one byte, for the P8 record.
        for (std::uint32_t i = 0; i < count; ++i, out += step) out[0] = static_cast<std::uint8_t>(PackedSample(samples, i, c.bitDepth));
    } else if (c.bitDepth == 16) {
        WriteSixteen(samples, count, out, step);
    } else if ((c.colourType & 2) != 0) {
        // Colour types 2 and 6 reach here at 8 bits; type 3 was taken above.
        WriteColour8(samples, count, out, step);
    } else {
        WriteGrey(samples, count, out, step);
    }
}

void PngRowExpander::WriteGrey(const std::uint8_t* samples, std::uint32_t count, std::uint8_t* out,
                               std::size_t step) const {
    const PngChunks& c = *chunks_;
    const bool withAlpha = c.colourType == kPngGreyAlpha;
    const std::uint32_t depth = c.bitDepth;
    const std::uint32_t scale = GreyScale(depth);
    // The key is cut to the sample depth and scaled like the samples. For example, depth 4 and
    // keyGrey 0x13 give 0x3 x 0x11 = 0x33.
    const std::uint32_t key = (c.keyGrey & ((1u << depth) - 1)) * scale;
    for (std::uint32_t i = 0; i < count; ++i, out += step) {
        std::uint32_t grey = 0;
        std::uint32_t alpha = 0xFF;
        if (withAlpha) {
            // Grey with alpha has no depth below 8, so each pixel is two whole bytes.
            grey = samples[2 * i];
            alpha = samples[2 * i + 1];
        } else {
            grey = PackedSample(samples, i, depth) * scale;
            if (c.hasKey && grey == key) alpha = 0;
        }
        // Gamma is applied after the key test, so the key matches file values. Alpha is never
        // corrected.
        if (gamma_) grey = gamma8_[grey];
        switch (static_cast<std::uint32_t>(target_)) {
        case D3DFMT_L8: out[0] = static_cast<std::uint8_t>(grey); break;
        case D3DFMT_A8L8:
            out[0] = static_cast<std::uint8_t>(grey);
            out[1] = static_cast<std::uint8_t>(alpha);
            break;
        default:
            // The grey is copied into all three colour bytes; for example, 0x80 gives 0x808080
            // under the fourth byte.
            StoreWord(out, (grey * 0x010101u) | (((alpha & fourthKeep_) | fourthSet_) << 24));
            break;
        }
    }
}

void PngRowExpander::WriteColour8(const std::uint8_t* samples, std::uint32_t count, std::uint8_t* out,
                                  std::size_t step) const {
    const PngChunks& c = *chunks_;
    const bool withAlpha = c.colourType == kPngRgbAlpha;
    const std::uint32_t keep = fourthKeep_ << 24;
    const std::uint32_t set = fourthSet_ << 24;
    // With no gamma and no key, each pixel only needs its bytes reordered.
    if (!gamma_ && !c.hasKey) {
        if (withAlpha) {
            for (std::uint32_t i = 0; i < count; ++i, out += step) {
                const std::uint32_t v = LoadWord(samples + 4 * i);
                // v holds R, G, B, A from low to high; swapping the low and third bytes gives A R
                // G B, whose stored bytes are B, G, R, A.
                StoreWord(out, ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu) | (v & 0xFF00u) | (v & keep) | set);
            }
        } else {
            const std::uint32_t fourth = (0xFF000000u & keep) | set;
            std::uint32_t i = 0;
            // Four bytes at a time while a fourth byte of the row follows.
            for (; i + 1 < count; ++i, out += step) {
                const std::uint32_t v = LoadWord(samples + 3 * i);
                StoreWord(out, ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu) | (v & 0xFF00u) | fourth);
            }
            // The last pixel is read byte by byte, so the four-byte load never reads past the
            // row's final sample.
            for (; i < count; ++i, out += step) {
                const std::uint8_t* s = samples + 3 * i;
                StoreWord(out, (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | s[2] | fourth);
            }
        }
        return;
    }
    // Eight-bit samples can only match the low byte of the stored key.
    const std::uint32_t keyRed = c.keyRed & 0xFF;
    const std::uint32_t keyGreen = c.keyGreen & 0xFF;
    const std::uint32_t keyBlue = c.keyBlue & 0xFF;
    const std::uint32_t channels = withAlpha ? 4 : 3;
    for (std::uint32_t i = 0; i < count; ++i, out += step) {
        const std::uint8_t* s = samples + channels * i;
        std::uint32_t r = s[0];
        std::uint32_t g = s[1];
        std::uint32_t b = s[2];
        std::uint32_t alpha = withAlpha ? s[3] : 0xFF;
        if (c.hasKey && r == keyRed && g == keyGreen && b == keyBlue) alpha = 0;
        if (gamma_) {
            r = gamma8_[r];
            g = gamma8_[g];
            b = gamma8_[b];
        }
        StoreWord(out, (r << 16) | (g << 8) | b | (((alpha & fourthKeep_) | fourthSet_) << 24));
    }
}

void PngRowExpander::WriteSixteen(const std::uint8_t* samples, std::uint32_t count, std::uint8_t* out,
                                  std::size_t step) const {
    const PngChunks& c = *chunks_;
    // Each sample takes two bytes, so a pixel spans 2 x channels bytes of the row.
    const std::uint32_t channels = PngChannels(c.colourType);
    const bool colour = (c.colourType & 2) != 0;
    const bool fileAlpha = (c.colourType & 4) != 0;
    const std::uint16_t* table = gamma_ ? gamma16_.get() : nullptr;
    auto corrected = [table](std::uint32_t v) { return table != nullptr ? table[v] : v; };
    for (std::uint32_t i = 0; i < count; ++i, out += step) {
        const std::uint8_t* s = samples + 2 * channels * i;
        if (!colour) {
            const std::uint32_t grey = BigEndian16(s);
            std::uint32_t alpha = fileAlpha ? BigEndian16(s + 2) : 0xFFFF;
            // The key is compared with the raw 16-bit value before correction; without the file's
            // alpha or a key match, alpha is 0xFFFF.
            if (c.hasKey && grey == c.keyGrey) alpha = 0;
            StoreLittle16(out, corrected(grey));
            // L16 is the record only for grey without alpha or key, so there is no alpha to store.
            if (target_ != D3DFMT_L16) StoreLittle16(out + 2, alpha);
            continue;
        }
        const std::uint32_t r = BigEndian16(s);
        const std::uint32_t g = BigEndian16(s + 2);
        const std::uint32_t b = BigEndian16(s + 4);
        // This record is chosen only for RGB without a key, so it has no alpha; the channels are
        // written blue first.
        if (target_ == static_cast<D3DFORMAT>(FMT_R16G16B16)) {
            StoreLittle16(out, corrected(b));
            StoreLittle16(out + 2, corrected(g));
            StoreLittle16(out + 4, corrected(r));
            continue;
        }
        std::uint32_t alpha = fileAlpha ? BigEndian16(s + 6) : 0xFFFF;
        if (c.hasKey && r == c.keyRed && g == c.keyGreen && b == c.keyBlue) alpha = 0;
        StoreLittle16(out, corrected(r));
        StoreLittle16(out + 2, corrected(g));
        StoreLittle16(out + 4, corrected(b));
        // Alpha is stored as read, never passed through the gamma table.
        StoreLittle16(out + 6, alpha);
    }
}

}  // namespace qv

/*
 * Walks a PNG's chunks from the signature up to the first IDAT and checks order, lengths, types
 * and CRCs, filling a PngChunks record with the header, the palette, the colour key or palette
 * alpha, the significant bits and the colour space. Every refusal goes through RefuseImage with a
 * cause and a detail, so the first failed check names the error. The walk stops at the first IDAT
 * and records its offset in firstIdat without reading its data. gAMA, sRGB and cHRM are passed to
 * a PngColourSpace and read back at the end, and the gamma is stored only when the result is not
 * sRGB.
 */
#include "image/png_chunks.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstring>

#include "image/byte_cursor.h"
#include "image/load_error_internal.h"
#include "image/png_colour_space.h"

namespace qv {
namespace {

// The largest chunk length accepted, 2^31 - 1; it also bounds the header's width and height.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;

// Packs the four characters with the first one highest, so a tag compares equal to LoadBigEndian32
// of the type bytes read from the file.
constexpr std::uint32_t Tag(const char (&name)[5]) {
    return (std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8) | static_cast<std::uint8_t>(name[3]);
}

constexpr std::uint32_t kIHDR = Tag("IHDR");
constexpr std::uint32_t kPLTE = Tag("PLTE");
constexpr std::uint32_t kIDAT = Tag("IDAT");
constexpr std::uint32_t kIEND = Tag("IEND");
constexpr std::uint32_t kTRNS = Tag("tRNS");
constexpr std::uint32_t kGAMA = Tag("gAMA");
constexpr std::uint32_t kSRGB = Tag("sRGB");
constexpr std::uint32_t kSBIT = Tag("sBIT");
constexpr std::uint32_t kCHRM = Tag("cHRM");

// The ancillary chunks that must follow the header (the others are skipped
// wherever they are).
constexpr std::uint32_t kNeedHeader[] = {
    Tag("bKGD"), Tag("cHRM"), Tag("eXIf"), Tag("gAMA"), Tag("hIST"), Tag("oFFs"), Tag("pCAL"), Tag("sCAL"),
    Tag("pHYs"), Tag("sBIT"), Tag("sRGB"), Tag("iCCP"), Tag("sPLT"), Tag("tEXt"), Tag("tIME"), Tag("tRNS"),
    Tag("zTXt"), Tag("iTXt"),
};

// A linear search over the 18 entries of kNeedHeader.
bool NeedsHeader(std::uint32_t tag) {
    for (std::uint32_t known : kNeedHeader)
        if (known == tag) return true;
    return false;
}

// 0x20000000 is bit 5 of the first type byte, the lowercase bit. An uppercase first letter such as
// 'I' (0x49) marks a critical chunk, and a lowercase one such as 't' (0x74) marks an ancillary
// chunk.
bool IsCritical(std::uint32_t tag) { return (tag & 0x20000000u) == 0; }

// Only these combinations pass: palette at depth 1 to 8, RGB, grey-alpha and RGBA at 8 or 16, and
// grey at any listed depth. For example, a palette at depth 16 or RGB at depth 4 is refused.
// Compression and filter must be 0 and interlace 0 or 1.
bool ValidHeader(const PngChunks& c, std::uint8_t compression, std::uint8_t filter, std::uint8_t interlace) {
    if (c.width == 0 || c.width > kPngMaxDimension || c.height == 0 || c.height > kPngMaxDimension) return false;
    const std::uint8_t d = c.bitDepth;
    if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) return false;
    switch (c.colourType) {
    case kPngGrey: break;
    case kPngPalette:
        if (d > 8) return false;
        break;
    case kPngRgb:
    case kPngGreyAlpha:
    case kPngRgbAlpha:
        if (d < 8) return false;
        break;
    default: return false;
    }
    return compression == 0 && filter == 0 && interlace < 2;
}

}  // namespace

// Any colour type not listed, grey and palette included, counts as one channel.
std::uint32_t PngChannels(std::uint8_t colourType) {
    switch (colourType) {
    case kPngRgb: return 3;
    case kPngGreyAlpha: return 2;
    case kPngRgbAlpha: return 4;
    default: return 1;
    }
}

// Only ASCII letters pass, so a type such as "ID4T" is refused.
bool IsPngChunkType(const std::uint8_t* type) {
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// The CRC covers the four type bytes and then the data, hence length + 4, widened before the
// addition.
std::uint32_t PngChunkCrc(const std::uint8_t* typeAndData, std::uint32_t length) {
    return libdeflate_crc32(0, typeAndData, std::size_t{length} + 4);
}

HRESULT ReadPngChunks(const std::uint8_t* data, std::uint32_t size, PngChunks* chunks) {
    *chunks = PngChunks{};
    PngChunks& c = *chunks;
    ByteCursor cursor(data, size);
    if (!cursor.Skip(8)) return RefuseImage(LoadErrorCause::Truncated, "read error: the file ends inside the signature");
    // The signature is compared only after eight bytes could be skipped, so data[0..7] are in
    // range.
    if (std::memcmp(data, kPngSignature, 8) != 0) return RefuseImage(LoadErrorCause::BadHeader, "not a PNG signature");

    bool haveHeader = false;
    bool sawPalette = false;
    bool haveSbit = false;
    bool haveTrns = false;
    PngColourSpace space;
    for (;;) {
        // Taken before the length and type are read, so firstIdat points at the IDAT chunk's
        // length field.
        const std::uint32_t chunkStart = cursor.Offset();
        const std::uint8_t* head = cursor.Take(8);
        if (head == nullptr) return RefuseImage(LoadErrorCause::Truncated, "read error: the file ends before the image data");
        const std::uint32_t length = LoadBigEndian32(head);
        const std::uint32_t tag = LoadBigEndian32(head + 4);
        // The length is checked against kMaxChunkLength before the data is taken.
        if (length > kMaxChunkLength) return RefuseImage(LoadErrorCause::BadHeader, "a chunk length out of range");
        if (!IsPngChunkType(head + 4)) return RefuseImage(LoadErrorCause::BadHeader, "an invalid chunk type");

        // IDAT ends the walk before its data or CRC is read; a palette picture also needs a PLTE
        // chunk ahead of it.
        if (tag == kIDAT) {
            if (!haveHeader) return RefuseImage(LoadErrorCause::BadHeader, "image data before the header");
            if (c.colourType == kPngPalette && !sawPalette)
                return RefuseImage(LoadErrorCause::BadHeader, "image data before the palette");
            c.firstIdat = chunkStart;
            break;
        }
        if (tag == kIHDR) {
            if (haveHeader) return RefuseImage(LoadErrorCause::BadHeader, "a second header");
            // The length is checked here, before the data is read, so body[0..12] are in range
            // further down.
            if (length != 13) return RefuseImage(LoadErrorCause::BadHeader, "a header of the wrong length");
        } else if (tag == kIEND) {
            return RefuseImage(LoadErrorCause::BadHeader, "the end chunk before the image data");
        } else if (!haveHeader && (tag == kPLTE || NeedsHeader(tag))) {
            return RefuseImage(LoadErrorCause::BadHeader, "a chunk before the header");
        } else if (tag == kPLTE && sawPalette) {
            // Refused before its data is read, whatever the colour type.
            return RefuseImage(LoadErrorCause::BadHeader, "PLTE: duplicate");
        }

        // The chunk's data and CRC.
        const std::uint8_t* body = cursor.Take(length);
        // The CRC is taken only when the whole body was there; if either is missing the file is
        // treated as truncated.
        const std::uint8_t* crcBytes = body != nullptr ? cursor.Take(4) : nullptr;
        if (crcBytes == nullptr) return RefuseImage(LoadErrorCause::Truncated, "read error: the file ends inside a chunk");
        const bool crcOk = PngChunkCrc(head + 4, length) == LoadBigEndian32(crcBytes);
        if (IsCritical(tag)) {
            if (!crcOk) {
                char detail[32];
                std::snprintf(detail, sizeof detail, "%.4s: CRC error", reinterpret_cast<const char*>(head + 4));
                return RefuseImage(LoadErrorCause::CorruptData, detail);
            }
            // IDAT and IEND have already been handled, so every critical chunk other than IHDR and
            // PLTE is refused here.
            if (tag != kIHDR && tag != kPLTE) return RefuseImage(LoadErrorCause::BadHeader, "an unknown critical chunk");
        }

        if (tag == kIHDR) {
            c.width = LoadBigEndian32(body);
            c.height = LoadBigEndian32(body + 4);
            c.bitDepth = body[8];
            c.colourType = body[9];
            c.interlaced = body[12] == 1;
            if (c.width > kMaxChunkLength || c.height > kMaxChunkLength)
                return RefuseImage(LoadErrorCause::BadHeader, "a size out of range");
            if (!ValidHeader(c, body[10], body[11], body[12]))
                return RefuseImage(LoadErrorCause::BadHeader, "invalid header values");
            haveHeader = true;
        } else if (tag == kPLTE) {
            // Any palette chunk, even one dropped, places the chunks after it.
            sawPalette = true;
            const bool indexed = c.colourType == kPngPalette;
            // colourType & 2 is the colour bit. Grey (0) and grey-alpha (4) skip the palette,
            // while RGB (2), palette (3) and RGBA (6) go on.
            if ((c.colourType & 2) == 0) continue;  // grey files have no use for it
            // A malformed palette is refused only for indexed pictures and is silently dropped for
            // the others.
            if (length > 768 || length % 3 != 0) {
                if (indexed) return RefuseImage(LoadErrorCause::BadHeader, "PLTE: invalid");
                continue;
            }
            std::uint32_t count = length / 3;
            // For example, an indexed picture at bit depth 4 keeps at most 16 entries, so a
            // 20-entry PLTE is cut to 16; other colour types keep up to 256.
            const std::uint32_t most = indexed ? (1u << c.bitDepth) : 256u;
            if (count > most) count = most;
            // count is 0 only when the chunk's length is 0.
            if (count == 0) return RefuseImage(LoadErrorCause::BadHeader, "an empty palette");
            std::memcpy(c.palette, body, std::size_t{count} * 3);
            c.paletteCount = count;
            // Marks a colour key from a tRNS chunk that was read before this palette.
            if (c.hasKey) c.keyBeforePalette = true;
        } else if (!crcOk) {
            continue;  // an ancillary chunk with a bad CRC is dropped
        } else if (tag == kGAMA) {
            // gAMA, sRGB, cHRM and sBIT are ignored after any PLTE chunk, and so is any of them
            // with the wrong length.
            if (sawPalette || length != 4) continue;
            const std::uint32_t value = LoadBigEndian32(body);
            // A value above 2^31 - 1 is passed on as 0.
            space.TakeGamma(value > kMaxChunkLength ? 0 : value);
        } else if (tag == kSRGB) {
            if (sawPalette || length != 1) continue;
            space.TakeSrgb(body[0]);
        } else if (tag == kCHRM) {
            if (sawPalette || length != 32) continue;
            space.TakeChromaticities(body);
        } else if (tag == kSBIT) {
            if (sawPalette || haveSbit) continue;
            // A palette picture expects three bytes checked against depth 8; other types expect
            // one byte a channel, checked against the bit depth.
            const std::uint32_t wanted = c.colourType == kPngPalette ? 3 : PngChannels(c.colourType);
            const std::uint32_t depth = c.colourType == kPngPalette ? 8 : c.bitDepth;
            if (length != wanted) continue;
            bool valid = true;
            for (std::uint32_t i = 0; i < length; ++i) valid = valid && body[i] != 0 && body[i] <= depth;
            if (!valid) continue;
            // Only the colour channels are compared. For example, RGBA sBIT 5,6,5,8 gives 6, and
            // grey-alpha takes body[0] only.
            std::uint8_t most = body[0];
            if ((c.colourType & 2) != 0) {
                if (body[1] > most) most = body[1];
                if (body[2] > most) most = body[2];
            }
            c.significantBits = most;
            haveSbit = true;
        } else if (tag == kTRNS) {
            // Only the first accepted tRNS is kept. A rejected one does not set haveTrns, so a
            // later tRNS can still be taken.
            if (haveTrns) continue;
            if (c.colourType == kPngGrey && length == 2) {
                c.keyGrey = static_cast<std::uint16_t>((body[0] << 8) | body[1]);
                c.hasKey = true;
            } else if (c.colourType == kPngRgb && length == 6) {
                c.keyRed = static_cast<std::uint16_t>((body[0] << 8) | body[1]);
                c.keyGreen = static_cast<std::uint16_t>((body[2] << 8) | body[3]);
                c.keyBlue = static_cast<std::uint16_t>((body[4] << 8) | body[5]);
                c.hasKey = true;
            } else if (c.colourType == kPngPalette && sawPalette && length != 0 && length <= c.paletteCount) {
                std::memcpy(c.paletteAlpha, body, length);
                c.paletteAlphaCount = length;
            } else {
                continue;
            }
            haveTrns = true;
        }
    }

    // The colour space is settled only here, after every chunk before the image data has been
    // seen.
    c.srgb = space.Srgb();
    if (!c.srgb) c.gamma = space.Gamma();
    return S_OK;
}

}  // namespace qv

// The chunks of a PNG file image up to its first IDAT chunk: the header, the
// palette and its alpha, the colour key, the gamma and sRGB chunks and the
// significant bits. Each chunk's CRC is checked the way libpng checks it: a
// bad CRC refuses the file in a critical chunk and drops an ancillary one.
// Ancillary chunks that are out of place, repeated or malformed are dropped
// too; critical ones refuse the file.
#pragma once

#include <cstdint>

#include "quorvane/platform/win_types.h"

namespace qv {

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

enum PngColourType : std::uint8_t {
    kPngGrey = 0,
    kPngRgb = 2,
    kPngPalette = 3,
    kPngGreyAlpha = 4,
    kPngRgbAlpha = 6,
};

// Largest width or height accepted.
inline constexpr std::uint32_t kPngMaxDimension = 65535;

struct PngChunks {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colourType = 0;
    bool interlaced = false;

    // PLTE, as stored (at most 2^bitDepth entries for indexed files).
    std::uint8_t palette[256][3]{};
    std::uint32_t paletteCount = 0;
    // tRNS of an indexed file: alpha of the first entries.
    std::uint8_t paletteAlpha[256]{};
    std::uint32_t paletteAlphaCount = 0;
    // tRNS of a grey or colour file: the colour key, as stored.
    bool hasKey = false;
    std::uint16_t keyGrey = 0;
    std::uint16_t keyRed = 0;
    std::uint16_t keyGreen = 0;
    std::uint16_t keyBlue = 0;
    // A colour file's key came before a palette chunk, which unsettles it
    // (libpng then keeps the key on record but stops applying it): such
    // files are refused.
    bool keyBeforePalette = false;

    // The file gamma in units of 1/100000, 0 when none is in force (an sRGB
    // chunk dropped by a later fault leaves the gamma it stands for); an
    // sRGB chunk in force (which turns gamma handling off).
    std::uint32_t gamma = 0;
    bool srgb = false;
    // sBIT: the largest significant bit count of the colour (or grey)
    // samples, 0 when there is none.
    std::uint8_t significantBits = 0;

    // Offset of the first IDAT chunk's length field.
    std::uint32_t firstIdat = 0;
};

// Samples per pixel as stored: 1 (grey, palette), 2, 3 or 4.
std::uint32_t PngChannels(std::uint8_t colourType);

// Reads the chunks from the signature up to the first IDAT chunk of the
// `size`-byte file image at `data`, whose first bytes (at most eight) match
// the signature. S_OK, or a refusal (RefuseImage) naming why.
HRESULT ReadPngChunks(const std::uint8_t* data, std::uint32_t size, PngChunks* chunks);

// Whether each of the four bytes of a chunk type is an ASCII letter.
bool IsPngChunkType(const std::uint8_t* type);

// The big-endian 32-bit number at `p`.
inline std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A chunk's CRC: of its type and data, `typeAndData` being `length` + 4 bytes.
std::uint32_t PngChunkCrc(const std::uint8_t* typeAndData, std::uint32_t length);

}  // namespace qv

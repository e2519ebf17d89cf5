// The nine image readers, in the order the dispatch tries them.
//
// Contract: each reads image->decodePixels and fills the record. On success it
// returns a value >= 0 and has set format, width, height, depth, rowPitch and
// slicePitch, and when decoding, pixels (and palette for P8/A8P8) with their
// owns flags. On bytes it does not recognise or finds malformed it returns a
// negative code (E_OUTOFMEMORY when an allocation fails) and may leave owned
// memory behind for the dispatch to release. A reader that recognised its
// file (by its magic value, or for TGA and DIB by a plausible header) names
// why it refuses it with RefuseImage; one that does not recognise the bytes
// names nothing. Pixel memory comes from AllocatePixels, which holds it to
// the limit (image/pixel_allocation.h). A reader never reads outside
// data .. data + size.
#pragma once

#include <cstdint>

#include "image/load_error_internal.h"
#include "quorvane/image/decoded_image.h"

namespace qv {

// A reader that recognised its file names why it refuses it (RefuseImage).
// For a step whose refusals are not named one by one, this names them all:
// it records `cause` unless a refusal is on record already (the first one of
// a decode stands) and passes `result` on.
inline HRESULT RefuseUnlessNamed(HRESULT result, LoadErrorCause cause, const char* detail) {
    RefuseImage(cause, detail);
    return result;
}

HRESULT ReadBmpImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadPpmImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadDdsImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadJpegImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadPngImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadPfmImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadHdrImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadTgaImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadDibImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);

}  // namespace qv

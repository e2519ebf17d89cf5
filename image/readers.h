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

#include <cstddef>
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

// Rows of a destination surface, locked, in the surface's format.
struct DestinationRows {
    std::uint8_t* top = nullptr;  // null: no destination rows to write
    std::uint32_t pitch = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

// Where a load wants the picture. A reader that can write rows in a
// destination's format asks, once it knows the picture's size and before it
// decodes any pixel, for rows to write into instead of the record; it names
// the formats it can write with exactly the bytes a transfer of its record
// would give. When it gets rows, it writes every row there, leaves the
// record without pixels (format and size still set) and calls Written.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Rows for a width x height picture in one of `formats`, or none.
    virtual DestinationRows Open(std::uint32_t width, std::uint32_t height, const D3DFORMAT* formats,
                                 std::size_t count) = 0;
    // Every row of the picture is in the rows Open gave.
    virtual void Written() = 0;
};

// The formats the readers that write into a destination can give.
inline constexpr D3DFORMAT kFourByteColour[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};

// DecodeImageFile with a row sink: readers that can write into the sink's
// rows are given it (null: every reader decodes into the record).
HRESULT DecodeImageFileToRows(DecodedImage* image, const void* data, std::uint32_t size, ImageInfo* info,
                              RowSink* sink);

HRESULT ReadBmpImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadPpmImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadDdsImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadJpegImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadPngImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadPfmImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadHdrImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadTgaImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
HRESULT ReadDibImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);

// Whether a JPEG stream looks whole: its marker segments lie inside the
// data and its last scan is followed by the end-of-image marker. Only such a
// stream is decoded straight into a destination's rows.
bool JpegStreamLooksWhole(const std::uint8_t* data, std::uint32_t size);

// The readers that can also write into a destination's rows.
HRESULT ReadPngImageToRows(DecodedImage* image, const std::uint8_t* data, std::uint32_t size, RowSink* sink);
HRESULT ReadPpmImageToRows(DecodedImage* image, const std::uint8_t* data, std::uint32_t size, RowSink* sink);
HRESULT ReadJpegImageToRows(DecodedImage* image, const std::uint8_t* data, std::uint32_t size, RowSink* sink);
HRESULT ReadBmpImageToRows(DecodedImage* image, const std::uint8_t* data, std::uint32_t size, RowSink* sink);

}  // namespace qv

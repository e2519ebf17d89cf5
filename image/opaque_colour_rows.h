// Four-byte colour rows whose fourth byte is left as the decoder wrote it.
//
// libjpeg writes colour rows as B, G, R, 0xFF. X8R8G8B8, the format the JPEG
// reader gives, has 0 in that byte, so the reader clears it: a pass over the
// whole picture. The surface loader does not need that pass when it copies
// the picture into a surface of the same size: rows of B, G, R, 0xFF are
// opaque A8R8G8B8 rows, which the transfer turns into the same surface bytes
// (the X byte of an X8R8G8B8 surface is written 0 either way). While an
// OpaqueColourRows lives on a thread, the JPEG reader keeps the 0xFF bytes
// and says so; the record still names X8R8G8B8, so what the caller is told
// of the file does not change.
#pragma once

#include <cstdint>

#include "quorvane/image/decoded_image.h"

namespace qv {

class OpaqueColourRows {
public:
    OpaqueColourRows();
    ~OpaqueColourRows();
    OpaqueColourRows(const OpaqueColourRows&) = delete;
    OpaqueColourRows& operator=(const OpaqueColourRows&) = delete;

    // Whether a reader left the fourth bytes at 0xFF in this scope.
    bool taken() const { return taken_; }

private:
    friend bool TakeOpaqueColourRows();
    OpaqueColourRows* outer_;
    bool taken_ = false;
};

// For a reader about to write four-byte colour rows: true when an
// OpaqueColourRows is open on this thread (which then counts as taken), so
// the rows may keep 0xFF in their fourth byte.
bool TakeOpaqueColourRows();

// Sets the fourth byte of each of `width` four-byte pixels at `row` to 0.
void ClearTopBytes(std::uint8_t* row, std::uint32_t width);

// The same for every row of an X8R8G8B8 record (one slice).
void ClearTopBytes(const DecodedImage& image);

}  // namespace qv

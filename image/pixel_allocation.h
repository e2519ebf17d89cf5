// Pixel memory of the image readers and the limit on it.
//
// Every reader allocates the pixels of a decoded picture here, so one check
// keeps a forged header of a few bytes from asking for gigabytes: above the
// limit the picture is refused as too large before anything is allocated.
// The limit is 1 GiB by default, the memory of the largest surface the
// device makes (16384 x 16384 pixels of 4 bytes), and can be changed by the
// REG_DWORD registry value "QuorvaneMaxImageMegabytes" (in megabytes; 0 or
// a missing value gives the default), read once and again only after the
// registry changes.
#pragma once

#include <cstdint>

#include "quorvane/image/decoded_image.h"

namespace qv {

inline constexpr std::uint32_t kDefaultMaxImageMegabytes = 1024;
inline constexpr const char kMaxImageMegabytesValue[] = "QuorvaneMaxImageMegabytes";

// The largest pixel memory of one decoded picture, in bytes, as configured
// now. Fuzzing builds cap it lower still, so that the fuzzers can see
// pictures that pass it.
std::uint64_t PixelMemoryLimit();

// Refuses a picture whose pixel memory would exceed the limit: records the
// refusal (too large) with the running reader and returns E_FAIL; S_OK when
// it fits.
HRESULT CheckPixelMemory(std::uint64_t bytes);

enum class PixelFill : std::uint8_t {
    // Every byte will be written, front to back (decoders of whole rows).
    Written,
    // Only parts may be written (run-length streams that skip); the rest
    // reads as 0. Pages never written cost no memory.
    Zeroed,
};

// Allocates `bytes` of pixel memory (at least one byte) with operator new[]
// into the record and marks it owned. Refused (too large, E_FAIL) above the
// limit; E_OUTOFMEMORY, recorded as out of memory, when it cannot be had.
HRESULT AllocatePixels(DecodedImage* image, std::uint64_t bytes, PixelFill fill = PixelFill::Written);

// Frees owned pixel memory at once and leaves the record without pixels.
void FreePixels(DecodedImage* image);

// Allocates the 256-entry palette, every byte 255, and marks it owned.
HRESULT AllocatePalette(DecodedImage* image);

}  // namespace qv

/*
 * Checks that every record of a decoded picture can really be turned into pixels.
 * DecodeEveryRecord walks the element, face and level chains and hands each record to
 * DecodeRecord. DecodeRecord copies the record, band by band, into one reused scratch surface of
 * 32-bit floats and then discards the result. LastCause turns the library's last load error into
 * the reason text.
 */
#include "block_check.h"

#include <algorithm>
#include <cstdint>

#include "null_device.h"
#include "quorvane/image/load_error.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/surface/surface_loading.h"

namespace qv::tools {
namespace {

// Rows decoded at a time: a band of block rows, so that a large level
// needs only a band's floats.
constexpr std::uint32_t kBandRows = 64;

std::string LastCause() {
    const LoadError error = GetLastLoadError();
    std::string cause = DescribeLoadErrorCause(error.cause);
    // The detail text is appended in parentheses only when it is non-empty.
    if (error.detail[0] != '\0') cause += std::string(" (") + error.detail + ")";
    return cause;
}

// One record (one level of one face of one element): each slice, band by
// band, into full-precision pixels.
bool DecodeRecord(IDirect3DDevice9* device, const DecodedImage& record, std::string* reason) {
    // A record with no pixels or no area has nothing to decode, so it counts as success.
    if (record.pixels == nullptr || record.width == 0 || record.height == 0) return true;
    // For example, a height of 200 gives bands at y = 0, 64, 128 and 192, and the last band holds
    // 8 rows; a height of 10 gives one 10-row band.
    const std::uint32_t bandRows = std::min(kBandRows, record.height);
    Ref<IDirect3DSurface9> band;
    if (FAILED(device->CreateOffscreenPlainSurface(record.width, bandRows, D3DFMT_A32B32G32R32F, D3DPOOL_SCRATCH,
                                                   band.Receive(), nullptr)))
        return *reason = "no memory to decode the pixels", false;
    TransferOptions options;
    options.filter = FilterNone;
    // A record with depth 0 is treated as one slice.
    const std::uint32_t depth = std::max<std::uint32_t>(record.depth, 1);
    for (std::uint32_t z = 0; z < depth; ++z) {
        // The offset is computed in size_t so that z times slicePitch is not limited to 32 bits.
        const auto* slice = static_cast<const std::uint8_t*>(record.pixels) + std::size_t{z} * record.slicePitch;
        for (std::uint32_t y = 0; y < record.height; y += bandRows) {
            const std::uint32_t rows = std::min(bandRows, record.height - y);
            const RECT source{0, static_cast<LONG>(y), static_cast<LONG>(record.width), static_cast<LONG>(y + rows)};
            // Each band lands at row 0 of the same surface and overwrites the band before it.
            const RECT dest{0, 0, static_cast<LONG>(record.width), static_cast<LONG>(rows)};
            if (FAILED(LoadSurfaceFromMemoryWith(band.get(), nullptr, &dest, slice, record.format, record.rowPitch,
                                                 record.palette, &source, options)))
                return *reason = "cannot decode the pixels: " + LastCause(), false;
        }
    }
    return true;
}

}  // namespace

bool DecodeEveryRecord(IDirect3DDevice9* device, const DecodedImage& image, std::string* reason) {
    if (device == nullptr) return *reason = "cannot make a device to decode the pixels", false;
    // Checking stops at the first record that fails, which keeps that record's reason.
    for (const DecodedImage* element = &image; element != nullptr; element = element->nextElement)
        for (const DecodedImage* face = element; face != nullptr; face = face->nextFace)
            for (const DecodedImage* level = face; level != nullptr; level = level->nextLevel)
                if (!DecodeRecord(device, *level, reason)) return false;
    return true;
}

}  // namespace qv::tools

// Transfers the box of one pixel region into the box of another, through a
// pair of row codecs, by the first transfer path that applies.
#pragma once

#include <cstdint>
#include <memory>

#include "pixel/pixel_codec.h"

namespace qv {

// An upper bound of the memory a transfer of a `source` box into a `dest`
// box by `filter` works in beside the two pictures: rows of FloatPixels a few
// times the widths, the filters' taps and weights (a few entries for each
// source and destination column, row and slice) and, for volumes, a few
// destination slices. A few hundred KiB for everyday sizes; it matters for
// pictures of millions of pixels a row, whose working rows alone are large.
std::uint64_t TransferWorkingBytes(const PixelBox& source, const PixelBox& dest, DWORD filter);

// The bytes of a region's box as they were, kept aside so that a transfer
// that fails part way can put them back: a refused transfer leaves the
// destination as it was.
class DestinationBackup {
public:
    // Copies the rows of memory that hold the box. False when the copy
    // cannot be had (or the region's size makes no sense).
    bool Save(const PixelRegion& region);
    // Writes them back; nothing when Save failed or was not called.
    void Restore(const PixelRegion& region);

private:
    void Copy(const PixelRegion& region, bool save);

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t rowBytes_ = 0;
    std::uint32_t firstRow_ = 0, rows_ = 0;
    std::uint32_t front_ = 0, slices_ = 1;
};

class RegionBlit {
public:
    RegionBlit() = default;
    ~RegionBlit();
    RegionBlit(const RegionBlit&) = delete;
    RegionBlit& operator=(const RegionBlit&) = delete;

    // D3DERR_INVALIDCALL for a bad filter value, E_FAIL when a format has no
    // codec or no path applies, E_OUTOFMEMORY when a codec or a working
    // buffer cannot be allocated. A failed transfer leaves the destination's
    // bytes as they were: paths that may fail part way run on a copy of
    // them kept aside. Sets the regions' dither, diffuse and srgb from
    // `filter`; the block encoders search as the destination region's
    // quality says.
    HRESULT Blit(PixelRegion* destRegion, PixelRegion* srcRegion, DWORD filter);

    // The transfer paths, in the order tried. Each answers kPathDoesNotApply
    // (pixel/filters.h) before it writes anything when it does not apply;
    // any other failure ends the transfer and is what Blit returns.
    HRESULT BlitCopy();
    HRESULT BlitCopyBlocks();
    HRESULT BlitDecodeBlocks();
    HRESULT BlitFastConvert();
    HRESULT BlitConvert();
    HRESULT BlitNone();
    HRESULT BlitPoint();
    HRESULT BlitBox2D();
    HRESULT BlitBox3D();
    HRESULT BlitLinear2D();
    HRESULT BlitLinear3D();
    HRESULT BlitTriangle2D();
    HRESULT BlitTriangle3D();

    std::unique_ptr<PixelCodec> sourceCodec;
    std::unique_ptr<PixelCodec> destCodec;
    DWORD filter = 0;

private:
    void DestroyCodecs();
    DWORD Kind() const;
};

}  // namespace qv

// Surface transfer: the choice of transfer path, the paths that need no
// filter (byte copy, block copy, same-size conversion, unscaled placement)
// and the hand-over to the resampling filters.
#include "surface/region_blit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "pixel/block_direct_decode.h"
#include "pixel/block_formats.h"
#include "pixel/fast_convert.h"
#include "pixel/filters.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/surface/surface_loading.h"

namespace qv {
namespace {

std::uint8_t* RowAddress(const PixelCodec& codec, std::uint32_t row, std::uint32_t slice) {
    return codec.origin() + static_cast<std::size_t>(slice) * codec.slicePitch() +
           static_cast<std::size_t>(row) * codec.rowPitch();
}

bool SameSize(const PixelCodec& a, const PixelCodec& b) {
    return a.width() == b.width() && a.height() == b.height() && a.depth() == b.depth();
}

bool SamePalette(const PixelCodec& a, const PixelCodec& b) {
    if (a.palette() == b.palette()) return true;
    if (a.palette() == nullptr || b.palette() == nullptr) return false;
    for (int i = 0; i < 256; ++i) {
        const FloatPixel& p = a.palette()[i];
        const FloatPixel& q = b.palette()[i];
        if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) return false;
    }
    return true;
}

// A row of FloatPixels, all channels zero; null when it cannot be allocated.
std::unique_ptr<FloatPixel[]> NewZeroRow(std::uint32_t count) {
    std::unique_ptr<FloatPixel[]> row(new (std::nothrow) FloatPixel[count == 0 ? 1 : count]);
    if (row != nullptr) std::fill_n(row.get(), count == 0 ? 1 : count, FloatPixel{0.0f, 0.0f, 0.0f, 0.0f});
    return row;
}

// Encodes a row of (0, 0, 0, 0). The encoder may change the row in place
// (error diffusion adds the carried error to it), so it is cleared each time:
// every blank pixel starts from zero, not from the previous row's sum.
void EncodeBlankRow(PixelCodec& codec, std::uint32_t row, std::uint32_t slice, FloatPixel* blank) {
    std::fill_n(blank, codec.width(), FloatPixel{0.0f, 0.0f, 0.0f, 0.0f});
    codec.EncodeRow(row, slice, blank);
}

using Path = HRESULT (RegionBlit::*)();

// The transfer paths in the order tried; the first that applies does the
// transfer. A filter kind whose sizes do not fit its own path (a box filter
// that does not halve) ends at the triangle filter.
constexpr Path kTransferPaths[] = {
    &RegionBlit::BlitCopy,        // equal formats and sizes: bytes
    &RegionBlit::BlitDecodeBlocks, // equal sizes, whole blocks decoded straight into pixels
    &RegionBlit::BlitFastConvert, // equal sizes, integer kernels where exact
    &RegionBlit::BlitConvert,     // equal sizes
    &RegionBlit::BlitNone,        // no filter: placed unscaled
    &RegionBlit::BlitPoint,       // nearest pixel
    &RegionBlit::BlitBox2D,       // halving, one slice
    &RegionBlit::BlitBox3D,       // halving, volumes
    &RegionBlit::BlitLinear2D,    // one slice
    &RegionBlit::BlitLinear3D,    // volumes
    &RegionBlit::BlitTriangle2D,  // any kind, one slice
    &RegionBlit::BlitTriangle3D,  // everything left
};
// The paths before this one allocate nothing once they write and cannot
// fail; from it on, a path may run short of memory part way.
constexpr std::size_t kFirstFalliblePath = 3;

FilterEdges EdgesOf(DWORD filter) {
    return FilterEdges{(filter & FilterClampU) != 0, (filter & FilterClampV) != 0, (filter & FilterClampW) != 0};
}

}  // namespace

std::uint64_t TransferWorkingBytes(const PixelBox& source, const PixelBox& dest, DWORD filter) {
    const auto size = [](std::uint32_t low, std::uint32_t high) { return std::uint64_t{high > low ? high - low : 0}; };
    const std::uint64_t sw = size(source.left, source.right), sh = size(source.top, source.bottom);
    const std::uint64_t sd = size(source.front, source.back);
    const std::uint64_t dw = size(dest.left, dest.right), dh = size(dest.top, dest.bottom);
    const std::uint64_t dd = size(dest.front, dest.back);
    constexpr std::uint64_t kPixel = sizeof(FloatPixel);
    // Decoded and encoded rows, the codecs' own rows and block rows (a block
    // row holds four pixel rows), the box filter's row pairs and the linear
    // filter's blended rows: far fewer than 32 rows of the wider side.
    std::uint64_t bytes = 32 * (sw + dw + 8) * kPixel;
    const DWORD kind = filter & FilterKindMask;
    if (kind != FilterNone && kind != FilterPoint && kind != FilterBox) {
        // Linear taps (16 bytes a destination line) and triangle weights:
        // index arrays of each size plus one, and pairs of source and
        // destination lines, fewer than twice the source size plus the
        // destination size, each kept twice (by source and by destination).
        bytes += 64 * (sw + sh + sd + dw + dh + dd + 8);
        // Volumes: the triangle and linear filters hold a few destination
        // slices at a time.
        if (sd > 1 || dd > 1) bytes += 16 * dw * dh * kPixel;
    }
    return bytes;
}

bool DestinationBackup::Save(const PixelRegion& region) {
    bytes_.reset();
    slices_ = region.box.back > region.box.front ? region.box.back - region.box.front : 1;
    front_ = region.box.front;
    // Whole rows of memory from the one that holds the box's top row (a
    // block row starts on a multiple of 4) to the one below its last.
    const std::uint32_t top4 = region.box.top & ~3u;
    PixelMemory above{}, through{};
    if ((top4 != 0 && !MeasurePixelMemory(region.format, region.box.right, top4, &above)) ||
        !MeasurePixelMemory(region.format, region.box.right, region.box.bottom, &through))
        return false;
    if (through.rowBytes > SIZE_MAX || (through.rows > 1 && through.rowBytes > region.rowPitch)) return false;
    rowBytes_ = static_cast<std::size_t>(through.rowBytes);
    firstRow_ = top4 == 0 ? 0 : above.rows;
    rows_ = through.rows > firstRow_ ? through.rows - firstRow_ : 0;
    const std::uint64_t perSlice = std::uint64_t{rowBytes_} * rows_;
    if (perSlice != 0 && (perSlice * slices_ / slices_ != perSlice || perSlice * slices_ > SIZE_MAX)) return false;
    const auto total = static_cast<std::size_t>(perSlice * slices_);
    bytes_.reset(new (std::nothrow) std::uint8_t[total == 0 ? 1 : total]);
    if (bytes_ == nullptr) return false;
    Copy(region, true);
    return true;
}

void DestinationBackup::Restore(const PixelRegion& region) {
    if (bytes_ != nullptr) Copy(region, false);
}

void DestinationBackup::Copy(const PixelRegion& region, bool save) {
    std::uint8_t* kept = bytes_.get();
    for (std::uint32_t z = 0; z < slices_; ++z) {
        for (std::uint32_t r = 0; r < rows_; ++r, kept += rowBytes_) {
            auto* memory = static_cast<std::uint8_t*>(region.bits) + std::size_t{front_ + z} * region.slicePitch +
                           std::size_t{firstRow_ + r} * region.rowPitch;
            if (save) std::memcpy(kept, memory, rowBytes_);
            else std::memcpy(memory, kept, rowBytes_);
        }
    }
}

RegionBlit::~RegionBlit() { DestroyCodecs(); }

void RegionBlit::DestroyCodecs() {
    // Destination first: pair and block codecs write their last rows when
    // they are destroyed, and the source memory must still be there.
    destCodec.reset();
    sourceCodec.reset();
}

HRESULT RegionBlit::Blit(PixelRegion* destRegion, PixelRegion* srcRegion, DWORD filterValue) {
    DestroyCodecs();
    filter = filterValue;
    if (destRegion == nullptr || srcRegion == nullptr) return D3DERR_INVALIDCALL;
    const DWORD kind = filter & FilterKindMask;
    if (kind < FilterNone || kind > FilterBox || (filter & FilterReservedMask) != 0) return D3DERR_INVALIDCALL;

    DestinationBackup backup;
    srcRegion->srgb = (filter & FilterSrgbIn) != 0;
    destRegion->srgb = (filter & FilterSrgbOut) != 0;
    destRegion->dither = (filter & FilterDither) != 0;
    destRegion->diffuse = (filter & FilterDiffuse) != 0;

    HRESULT result = CreatePixelCodec(*destRegion, &destCodec);
    if (SUCCEEDED(result)) result = CreatePixelCodec(*srcRegion, &sourceCodec);
    if (SUCCEEDED(result)) result = LinkSource(destCodec.get(), sourceCodec.get());
    if (SUCCEEDED(result)) {
        // The first path that applies does the transfer, and its answer is
        // the transfer's: a path that fails (out of memory above all) is not
        // passed over for another filter's pixels.
        result = E_FAIL;
        std::size_t index = 0;
        for (const Path path : kTransferPaths) {
            if (index++ == kFirstFalliblePath && !backup.Save(*destRegion)) {
                result = E_OUTOFMEMORY;
                break;
            }
            const HRESULT answer = (this->*path)();
            if (answer == kPathDoesNotApply) continue;
            result = answer;
            break;
        }
        // Rows a codec dropped for want of memory make the transfer fail.
        if (SUCCEEDED(result)) result = FAILED(destCodec->status()) ? destCodec->status() : sourceCodec->status();
    }
    // The codecs write their last rows as they go, so the destination is
    // put back after them.
    DestroyCodecs();
    if (FAILED(result)) backup.Restore(*destRegion);
    return result;
}

HRESULT RegionBlit::BlitCopy() {
    PixelCodec& src = *sourceCodec;
    PixelCodec& dst = *destCodec;
    if (src.format() != dst.format() || src.colorKey() != 0 || !SameSize(src, dst) || src.srgb() != dst.srgb())
        return kPathDoesNotApply;
    if (!dst.hasPixelSize()) return BlitCopyBlocks();
    if (dst.isPalettized() && !SamePalette(src, dst)) return kPathDoesNotApply;

    src.SkipGammaWhenBothEncoded(dst);
    for (std::uint32_t slice = 0; slice < dst.depth(); ++slice) {
        for (std::uint32_t row = 0; row < dst.height(); ++row)
            std::memcpy(RowAddress(dst, row, slice), RowAddress(src, row, slice), dst.rowBytes());
    }
    return S_OK;
}

HRESULT RegionBlit::BlitCopyBlocks() {
    PixelCodec& src = *sourceCodec;
    PixelCodec& dst = *destCodec;
    for (const PixelCodec* codec : {&src, &dst}) {
        const PixelBox& b = codec->box();
        if (b.left % 4 != 0 || b.top % 4 != 0 || b.right % 4 != 0 || b.bottom % 4 != 0) return kPathDoesNotApply;
    }
    const std::uint32_t blockBytes = detail::DxtBlockBytes(dst.format());
    if (blockBytes == 0) return kPathDoesNotApply;  // pair formats: BlitConvert takes over

    auto start = [blockBytes](const PixelCodec& codec) {
        return codec.origin() + static_cast<std::size_t>(codec.box().top / 4) * codec.rowPitch() +
               static_cast<std::size_t>(codec.box().front) * codec.slicePitch() +
               static_cast<std::size_t>(blockBytes) * (codec.box().left / 4);
    };
    const std::size_t bytes = static_cast<std::size_t>(blockBytes) * (dst.width() / 4);
    std::uint8_t* srcSlice = start(src);
    std::uint8_t* dstSlice = start(dst);
    for (std::uint32_t slice = 0; slice < dst.depth(); ++slice) {
        const std::uint8_t* in = srcSlice;
        std::uint8_t* out = dstSlice;
        for (std::uint32_t row = 0; row < dst.height(); row += 4) {
            std::memcpy(out, in, bytes);
            in += src.rowPitch();
            out += dst.rowPitch();
        }
        srcSlice += src.slicePitch();
        dstSlice += dst.slicePitch();
    }
    return S_OK;
}

// Whole blocks decoded straight into the destination's rows, for the pairs
// whose kernels write exactly the bytes of the float path (BC7 into 8-bit
// RGBA, BC6H into half-float RGBA), when nothing but the formats differs.
HRESULT RegionBlit::BlitDecodeBlocks() {
    PixelCodec& src = *sourceCodec;
    PixelCodec& dst = *destCodec;
    if (!SameSize(src, dst) || src.hasPixelSize() || !dst.hasPixelSize()) return kPathDoesNotApply;
    const detail::BlockRowDecoder decode = detail::FindDirectBlockDecoder(src.format(), dst.format());
    if (decode == nullptr) return kPathDoesNotApply;
    if (src.colorKey() != 0 || src.srgb() || dst.srgb() || dst.dithers() || dst.diffuses()) return kPathDoesNotApply;
    const PixelBox& b = src.box();
    if (b.left % 4 != 0 || b.top % 4 != 0 || dst.width() % 4 != 0 || dst.height() % 4 != 0) return kPathDoesNotApply;

    const std::uint32_t blockBytes = detail::DxtBlockBytes(src.format());
    for (std::uint32_t slice = 0; slice < dst.depth(); ++slice) {
        const std::uint8_t* blocks = src.origin() + static_cast<std::size_t>(b.front + slice) * src.slicePitch() +
                                     static_cast<std::size_t>(b.top / 4) * src.rowPitch() +
                                     static_cast<std::size_t>(b.left / 4) * blockBytes;
        for (std::uint32_t row = 0; row < dst.height(); row += 4, blocks += src.rowPitch())
            decode(blocks, dst.width() / 4, RowAddress(dst, row, slice), dst.rowPitch());
    }
    return S_OK;
}

// Same-size conversions of the everyday format pairs: integer kernels that
// give the bytes of the float path, when nothing but the pixel formats
// differs (no colour key, gamma, dither or diffusion).
HRESULT RegionBlit::BlitFastConvert() {
    PixelCodec& src = *sourceCodec;
    PixelCodec& dst = *destCodec;
    if (!SameSize(src, dst)) return kPathDoesNotApply;
    detail::FastRowConverter converter;
    if (!converter.Prepare(src, dst)) return kPathDoesNotApply;
    for (std::uint32_t slice = 0; slice < dst.depth(); ++slice) {
        for (std::uint32_t row = 0; row < dst.height(); ++row)
            converter.ConvertRow(RowAddress(src, row, slice), RowAddress(dst, row, slice), dst.width());
    }
    return S_OK;
}

HRESULT RegionBlit::BlitConvert() {
    PixelCodec& src = *sourceCodec;
    PixelCodec& dst = *destCodec;
    if (!SameSize(src, dst)) return kPathDoesNotApply;
    const std::unique_ptr<FloatPixel[]> row = NewZeroRow(dst.width());
    if (row == nullptr) return E_OUTOFMEMORY;
    src.SkipGammaWhenBothEncoded(dst);
    for (std::uint32_t slice = 0; slice < dst.depth(); ++slice) {
        for (std::uint32_t r = 0; r < dst.height(); ++r) {
            src.DecodeRow(r, slice, row.get());
            dst.EncodeRow(r, slice, row.get());
        }
    }
    return S_OK;
}

HRESULT RegionBlit::BlitNone() {
    PixelCodec& src = *sourceCodec;
    PixelCodec& dst = *destCodec;
    if ((filter & FilterKindMask) != FilterNone) return kPathDoesNotApply;
    const std::uint32_t wide = std::max(src.width(), dst.width());
    const std::uint32_t rows = std::min(src.height(), dst.height());
    const std::uint32_t slices = std::min(src.depth(), dst.depth());

    const std::unique_ptr<FloatPixel[]> picture = NewZeroRow(wide);
    const std::unique_ptr<FloatPixel[]> blank = NewZeroRow(dst.width());
    if (picture == nullptr || blank == nullptr) return E_OUTOFMEMORY;
    src.SkipGammaWhenBothEncoded(dst);
    // The source lands at the top-left front corner, one pixel for one pixel;
    // destination pixels beyond it get (0, 0, 0, 0). The picture row is
    // cleared once only: entries past the source's width keep whatever the
    // destination's encoder left in them.
    for (std::uint32_t s = 0; s < slices; ++s) {
        for (std::uint32_t r = 0; r < rows; ++r) {
            src.DecodeRow(r, s, picture.get());
            dst.EncodeRow(r, s, picture.get());
        }
        for (std::uint32_t r = rows; r < dst.height(); ++r) EncodeBlankRow(dst, r, s, blank.get());
    }
    for (std::uint32_t s = slices; s < dst.depth(); ++s) {
        for (std::uint32_t r = 0; r < dst.height(); ++r) EncodeBlankRow(dst, r, s, blank.get());
    }
    return S_OK;
}

DWORD RegionBlit::Kind() const { return filter & FilterKindMask; }

HRESULT RegionBlit::BlitPoint() {
    if (Kind() != FilterPoint) return kPathDoesNotApply;
    return PointFilter(*sourceCodec, *destCodec);
}

HRESULT RegionBlit::BlitBox2D() {
    if (Kind() != FilterBox) return kPathDoesNotApply;
    return BoxFilter2D(*sourceCodec, *destCodec, (filter & FilterDither) != 0);
}

HRESULT RegionBlit::BlitBox3D() {
    if (Kind() != FilterBox) return kPathDoesNotApply;
    return BoxFilter3D(*sourceCodec, *destCodec);
}

HRESULT RegionBlit::BlitLinear2D() {
    if (Kind() != FilterLinear) return kPathDoesNotApply;
    return LinearFilter2D(*sourceCodec, *destCodec, EdgesOf(filter));
}

HRESULT RegionBlit::BlitLinear3D() {
    if (Kind() != FilterLinear) return kPathDoesNotApply;
    return LinearFilter3D(*sourceCodec, *destCodec, EdgesOf(filter));
}

HRESULT RegionBlit::BlitTriangle2D() { return TriangleFilter2D(*sourceCodec, *destCodec, EdgesOf(filter)); }

HRESULT RegionBlit::BlitTriangle3D() { return TriangleFilter3D(*sourceCodec, *destCodec, EdgesOf(filter)); }

}  // namespace qv

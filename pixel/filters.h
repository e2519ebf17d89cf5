// Resampling filters: fill the destination codec's box from the source
// codec's box of another size. Each filter either answers kPathDoesNotApply
// before it allocates or writes anything, or fills the whole destination box
// and returns S_OK; E_OUTOFMEMORY when a working buffer cannot be had (the
// destination may then be partly written). Both codecs are linked
// (LinkSource) before the call.
// Destination rows of a slice are encoded in increasing order, once each.
#pragma once

#include "pixel/pixel_codec.h"

namespace qv {

// The answer of a transfer path or filter that does not apply to the request:
// nothing was allocated or written, and the next path may try. It is told
// apart from every real failure (E_OUTOFMEMORY above all), which ends the
// transfer; the transfer never returns it (no path at all gives E_FAIL).
inline constexpr HRESULT kPathDoesNotApply = MakeResultCode(0x80040201u);

// Edge handling of the linear and triangle filters, per axis: clamped, the
// samples stay inside the box; otherwise they wrap to the opposite edge.
struct FilterEdges {
    bool clampU = false;  // across the width
    bool clampV = false;  // across the height
    bool clampW = false;  // across the depth
};

// Nearest pixel, in 16.16 fixed-point steps.
HRESULT PointFilter(PixelCodec& source, PixelCodec& dest);

// Mean of 2 x 2 (x 2) squares. Applies when each destination size is half the
// source size rounded down, or both are 1 (the last column, row or slice of an
// odd source is ignored). BoxFilter2D needs depth 1 on both sides; it runs on
// the stored bytes when the formats are equal and allow it, neither side is
// gamma encoded and `dither` is off.
HRESULT BoxFilter2D(PixelCodec& source, PixelCodec& dest, bool dither);
HRESULT BoxFilter3D(PixelCodec& source, PixelCodec& dest);

// Interpolation between the two (four, eight) nearest source pixels. The 2D
// filter needs depth 1 on both sides.
HRESULT LinearFilter2D(PixelCodec& source, PixelCodec& dest, FilterEdges edges);
HRESULT LinearFilter3D(PixelCodec& source, PixelCodec& dest, FilterEdges edges);

// Each source pixel spread as a triangle over the destination pixels it
// reaches. The 2D filter needs depth 1 on both sides; the 3D filter takes
// anything.
HRESULT TriangleFilter2D(PixelCodec& source, PixelCodec& dest, FilterEdges edges);
HRESULT TriangleFilter3D(PixelCodec& source, PixelCodec& dest, FilterEdges edges);

}  // namespace qv

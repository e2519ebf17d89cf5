// The linear filter: every destination pixel interpolated between the two
// nearest source pixels along each axis.
//
// Source rows are interpolated across the width once, when first needed, and
// kept: a destination row blends an upper and a lower such row (in 3D, one
// pair per slice tap), and the next destination row usually reuses one or
// both of them.
#include <cstdint>
#include <utility>

#include "pixel/filter_rows.h"
#include "pixel/filter_weights.h"
#include "pixel/filters.h"

namespace qv {

namespace {

using detail::BuildLinearTaps;
using detail::LinearTap;
using detail::NewArray;
using detail::Owned;

bool Empty(const PixelCodec& codec) { return codec.width() == 0 || codec.height() == 0 || codec.depth() == 0; }

// Decodes source rows and interpolates them across the width.
class WidthInterpolator {
public:
    WidthInterpolator(PixelCodec& source, const LinearTap* columns, std::uint32_t destWidth, FloatPixel* decoded)
        : source_(source), columns_(columns), destWidth_(destWidth), decoded_(decoded) {}

    void Run(std::uint32_t row, std::uint32_t slice, FloatPixel* out) const {
        source_.DecodeRow(row, slice, decoded_);
        for (std::uint32_t i = 0; i < destWidth_; ++i) {
            const LinearTap& t = columns_[i];
            const FloatPixel& a = decoded_[t.first];
            const FloatPixel& b = decoded_[t.second];
            out[i] = {t.firstWeight * a.r + t.secondWeight * b.r, t.firstWeight * a.g + t.secondWeight * b.g,
                      t.firstWeight * a.b + t.secondWeight * b.b, t.firstWeight * a.a + t.secondWeight * b.a};
        }
    }

private:
    PixelCodec& source_;
    const LinearTap* columns_;
    std::uint32_t destWidth_;
    FloatPixel* decoded_;
};

// An interpolated source row and where it came from.
struct CachedRow {
    Owned<FloatPixel> pixels;
    std::int64_t row = -1;
    std::int64_t slice = -1;
    bool Holds(std::uint32_t r, std::uint32_t s) const { return row == r && slice == s; }
};

// The upper and lower rows of one source slice.
struct RowPair {
    CachedRow upper;
    CachedRow lower;

    bool Allocate(std::uint32_t width) {
        upper.pixels = NewArray<FloatPixel>(width);
        lower.pixels = NewArray<FloatPixel>(width);
        return upper.pixels && lower.pixels;
    }

    // Makes upper hold row `first` and lower row `second` of `slice`: a row
    // already held is swapped or copied into place instead of decoded again.
    void Load(const WidthInterpolator& rows, std::uint32_t first, std::uint32_t second, std::uint32_t slice,
              std::uint32_t width) {
        if (!upper.Holds(first, slice)) {
            if (lower.Holds(first, slice)) {
                std::swap(upper, lower);
            } else {
                rows.Run(first, slice, upper.pixels.get());
                upper.row = first;
                upper.slice = slice;
            }
        }
        if (!lower.Holds(second, slice)) {
            if (upper.Holds(second, slice)) {
                for (std::uint32_t i = 0; i < width; ++i) lower.pixels[i] = upper.pixels[i];
            } else {
                rows.Run(second, slice, lower.pixels.get());
            }
            lower.row = second;
            lower.slice = slice;
        }
    }

    void Blend(const LinearTap& rowTap, FloatPixel* out, std::uint32_t width) const {
        detail::BlendRows(out, upper.pixels.get(), rowTap.firstWeight, lower.pixels.get(), rowTap.secondWeight, width);
    }
};

HRESULT LinearFilter(PixelCodec& source, PixelCodec& dest, FilterEdges edges) {
    const auto columns = BuildLinearTaps(source.width(), dest.width(), !edges.clampU);
    const auto rows = BuildLinearTaps(source.height(), dest.height(), !edges.clampV);
    const auto slices = BuildLinearTaps(source.depth(), dest.depth(), !edges.clampW);
    const auto decoded = NewArray<FloatPixel>(source.width());
    const auto out = NewArray<FloatPixel>(dest.width());
    const bool volume = source.depth() > 1 || dest.depth() > 1;
    const auto nearSlice = NewArray<FloatPixel>(volume ? dest.width() : 0);
    const auto farSlice = NewArray<FloatPixel>(volume ? dest.width() : 0);
    RowPair pairs[2];
    if (!columns || !rows || !slices || !decoded || !out || !nearSlice || !farSlice ||
        !pairs[0].Allocate(dest.width()) || (volume && !pairs[1].Allocate(dest.width())))
        return E_OUTOFMEMORY;

    const WidthInterpolator interpolate(source, columns.get(), dest.width(), decoded.get());
    const std::uint32_t width = dest.width();
    for (std::uint32_t k = 0; k < dest.depth(); ++k) {
        const LinearTap& s = slices[k];
        // The second slice's rows may be the ones the first slice tap needs now.
        if (pairs[0].upper.slice != s.first && pairs[1].upper.slice == s.first) std::swap(pairs[0], pairs[1]);
        for (std::uint32_t j = 0; j < dest.height(); ++j) {
            const LinearTap& r = rows[j];
            pairs[0].Load(interpolate, r.first, r.second, s.first, width);
            if (!volume) {
                pairs[0].Blend(r, out.get(), width);
            } else {
                pairs[0].Blend(r, nearSlice.get(), width);
                const FloatPixel* far = nearSlice.get();
                if (s.second != s.first) {
                    pairs[1].Load(interpolate, r.first, r.second, s.second, width);
                    pairs[1].Blend(r, farSlice.get(), width);
                    far = farSlice.get();
                }
                detail::BlendRows(out.get(), nearSlice.get(), s.firstWeight, far, s.secondWeight, width);
            }
            dest.EncodeRow(j, k, out.get());
        }
    }
    return S_OK;
}

}  // namespace

HRESULT LinearFilter2D(PixelCodec& source, PixelCodec& dest, FilterEdges edges) {
    if (source.depth() != 1 || dest.depth() != 1 || Empty(source) || Empty(dest)) return kPathDoesNotApply;
    return LinearFilter(source, dest, edges);
}

HRESULT LinearFilter3D(PixelCodec& source, PixelCodec& dest, FilterEdges edges) {
    if (Empty(source) || Empty(dest)) return kPathDoesNotApply;
    return LinearFilter(source, dest, edges);
}

}  // namespace qv

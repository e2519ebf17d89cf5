// The point filter (nearest pixel) and the box filters (mean of 2 x 2 or
// 2 x 2 x 2 squares, on stored bytes where the formats allow it).
#include <cstdint>

#include "pixel/byte_box.h"
#include "pixel/filter_rows.h"
#include "pixel/filters.h"

namespace qv {

namespace {

using detail::NewArray;

bool Empty(const PixelCodec& codec) { return codec.width() == 0 || codec.height() == 0 || codec.depth() == 0; }

// A destination size that halves the source size, rounded down, or 1 from 1.
bool Halves(std::uint32_t source, std::uint32_t dest) { return dest == source / 2 || (source == 1 && dest == 1); }

// The part of a source size that the box filters read: an odd last column,
// row or slice is left out.
std::uint32_t EvenPart(std::uint32_t size) { return size > 1 ? size & ~1u : size; }

}  // namespace

HRESULT PointFilter(PixelCodec& source, PixelCodec& dest) {
    if (Empty(source) || Empty(dest)) return kPathDoesNotApply;
    const auto in = NewArray<FloatPixel>(source.width());
    const auto out = NewArray<FloatPixel>(dest.width());
    if (!in || !out) return E_OUTOFMEMORY;
    source.SkipGammaWhenBothEncoded(dest);

    // 16.16 steps; 64-bit so that sizes of 65536 and more do not overflow.
    const std::uint64_t stepX = (std::uint64_t{source.width()} << 16) / dest.width();
    const std::uint64_t stepY = (std::uint64_t{source.height()} << 16) / dest.height();
    const std::uint64_t stepZ = (std::uint64_t{source.depth()} << 16) / dest.depth();
    for (std::uint32_t k = 0; k < dest.depth(); ++k) {
        const auto slice = static_cast<std::uint32_t>((k * stepZ) >> 16);
        std::int64_t decoded = -1;  // source row in `in`, for this slice
        for (std::uint32_t j = 0; j < dest.height(); ++j) {
            const auto row = static_cast<std::uint32_t>((j * stepY) >> 16);
            if (row != decoded) {
                source.DecodeRow(row, slice, in.get());
                decoded = row;
            }
            for (std::uint32_t i = 0; i < dest.width(); ++i) out[i] = in[(i * stepX) >> 16];
            dest.EncodeRow(j, k, out.get());
        }
    }
    return S_OK;
}

HRESULT BoxFilter2D(PixelCodec& source, PixelCodec& dest, bool dither) {
    if (source.depth() != 1 || dest.depth() != 1 || !Halves(source.width(), dest.width()) ||
        !Halves(source.height(), dest.height()) || Empty(source) || Empty(dest))
        return kPathDoesNotApply;
    const std::uint32_t width = EvenPart(source.width());
    const std::uint32_t height = EvenPart(source.height());

    // Equal formats without dither or gamma: the stored fields are averaged
    // directly (the colour key plays no part here).
    if (!dither && source.format() == dest.format() && width > 1 && height > 1 && !source.srgb() && !dest.srgb()) {
        if (const detail::ByteBoxRoutine routine = detail::FindByteBoxRoutine(dest.format())) {
            routine(source.origin(), width, height, source.rowPitch(), dest.origin(), dest.rowPitch());
            return S_OK;
        }
    }

    const auto out = NewArray<FloatPixel>(dest.width());
    const auto upper = NewArray<FloatPixel>(source.width());
    const auto lower = NewArray<FloatPixel>(height > 1 ? source.width() : 0);
    if (!out || !upper || !lower) return E_OUTOFMEMORY;
    for (std::uint32_t j = 0; j < dest.height(); ++j) {
        const FloatPixel* low = upper.get();
        source.DecodeRow(height > 1 ? 2 * j : 0, 0, upper.get());
        if (height > 1) {
            source.DecodeRow(2 * j + 1, 0, lower.get());
            low = lower.get();
        }
        for (std::uint32_t i = 0; i < dest.width(); ++i) {
            const std::uint32_t left = width > 1 ? 2 * i : 0;
            const std::uint32_t right = width > 1 ? 2 * i + 1 : 0;
            const FloatPixel& a = upper[left];
            const FloatPixel& b = upper[right];
            const FloatPixel& c = low[left];
            const FloatPixel& d = low[right];
            out[i] = {(((a.r + b.r) + c.r) + d.r) * 0.25f, (((a.g + b.g) + c.g) + d.g) * 0.25f,
                      (((a.b + b.b) + c.b) + d.b) * 0.25f, (((a.a + b.a) + c.a) + d.a) * 0.25f};
        }
        dest.EncodeRow(j, 0, out.get());
    }
    return S_OK;
}

HRESULT BoxFilter3D(PixelCodec& source, PixelCodec& dest) {
    if (!Halves(source.width(), dest.width()) || !Halves(source.height(), dest.height()) ||
        dest.depth() != source.depth() / 2 || Empty(source) || Empty(dest))
        return kPathDoesNotApply;
    const std::uint32_t width = EvenPart(source.width());
    const std::uint32_t height = EvenPart(source.height());

    // Rows 2j and 2j + 1 of slices 2k and 2k + 1; a source one row high
    // gives row 2j twice.
    const std::uint32_t rowCount = height > 1 ? 4 : 2;
    detail::Owned<FloatPixel> rows[4];
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        rows[r] = NewArray<FloatPixel>(source.width());
        if (!rows[r]) return E_OUTOFMEMORY;
    }
    const auto out = NewArray<FloatPixel>(dest.width());
    if (!out) return E_OUTOFMEMORY;
    const FloatPixel* square[4] = {rows[0].get(), rows[1].get(), rows[rowCount - 2].get(), rows[rowCount - 1].get()};

    for (std::uint32_t k = 0; k < dest.depth(); ++k) {
        for (std::uint32_t j = 0; j < dest.height(); ++j) {
            const std::uint32_t top = height > 1 ? 2 * j : 0;
            source.DecodeRow(top, 2 * k, rows[0].get());
            source.DecodeRow(top, 2 * k + 1, rows[1].get());
            if (height > 1) {
                source.DecodeRow(top + 1, 2 * k, rows[2].get());
                source.DecodeRow(top + 1, 2 * k + 1, rows[3].get());
            }
            for (std::uint32_t i = 0; i < dest.width(); ++i) {
                const std::uint32_t left = width > 1 ? 2 * i : 0;
                const std::uint32_t right = width > 1 ? 2 * i + 1 : 0;
                FloatPixel sum{0.0f, 0.0f, 0.0f, 0.0f};
                for (const FloatPixel* row : square) {
                    for (const std::uint32_t x : {left, right}) {
                        sum.r += row[x].r;
                        sum.g += row[x].g;
                        sum.b += row[x].b;
                        sum.a += row[x].a;
                    }
                }
                out[i] = {sum.r * 0.125f, sum.g * 0.125f, sum.b * 0.125f, sum.a * 0.125f};
            }
            dest.EncodeRow(j, k, out.get());
        }
    }
    return S_OK;
}

}  // namespace qv

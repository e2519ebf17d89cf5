// The triangle filter: every source pixel spread over the destination pixels
// its triangle reaches, for reductions and enlargements alike.
//
// The filter is separable, so it runs axis by axis: each source row is
// decoded once and filtered across the width into a row of the destination's
// width; that row is scattered, with the height's weights, into the
// destination rows it reaches. A destination row is encoded as soon as every
// source row reaching it has been added, so only the rows still open are
// held. In 3D each source slice is first filtered whole into a slice of the
// destination's width and height, which is then scattered the same way into
// the open destination slices.
//
// Rows are encoded in increasing order. When the edges wrap, the last source
// row also reaches the first destination rows; it is therefore filtered
// first, its share for those rows added at once, and the filtered row kept
// for its other destination rows at the end, so that the first rows do not
// wait for the whole picture.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "pixel/filter_rows.h"
#include "pixel/filter_weights.h"
#include "pixel/filters.h"

namespace qv {

namespace {

using detail::BuildTriangleWeights;
using detail::GatheredWeights;
using detail::NewArray;
using detail::Owned;
using detail::TriangleWeight;
using detail::TriangleWeights;

bool Empty(const PixelCodec& codec) { return codec.width == 0 || codec.height == 0 || codec.depth == 0; }

// out[c] = sum of in[x] × w over the source pixels reaching c.
void FilterAcross(const GatheredWeights& columns, const FloatPixel* in, FloatPixel* out, std::uint32_t destWidth) {
    for (std::uint32_t c = 0; c < destWidth; ++c) {
#if defined(__SSE2__)
        __m128 sum = _mm_setzero_ps();
        for (const GatheredWeights::Tap* t = columns.begin(c); t != columns.end(c); ++t)
            sum = _mm_add_ps(sum, _mm_mul_ps(detail::LoadPixel(in[t->source]), _mm_set1_ps(t->weight)));
        detail::StorePixel(out[c], sum);
#else
        FloatPixel sum{0.0f, 0.0f, 0.0f, 0.0f};
        for (const GatheredWeights::Tap* t = columns.begin(c); t != columns.end(c); ++t) {
            const FloatPixel& p = in[t->source];
            sum = {sum.r + p.r * t->weight, sum.g + p.g * t->weight, sum.b + p.b * t->weight, sum.a + p.a * t->weight};
        }
        out[c] = sum;
#endif
    }
}

// Scatters input lines (source rows or slices, already filtered along the
// inner axes) into output lines of `lineLength` pixels along one axis, and
// hands each output line on when complete, in increasing order.
class LineScatter {
public:
    // Plans the order of the input lines and how many output lines are open
    // at most, and allocates everything the run needs. False when memory
    // runs out.
    bool Prepare(const TriangleWeights& weights, std::size_t lineLength) {
        weights_ = &weights;
        lineLength_ = lineLength;
        const std::uint32_t n = weights.SourceSize();
        const std::uint32_t m = weights.DestSize();
        const std::uint32_t last = n - 1;
        if (weights.Wraps()) {
            for (const TriangleWeight* p = weights.begin(last) + 1; p < weights.end(last); ++p)
                if (p->dest < (p - 1)->dest) split_ = p;
        }
        pending_ = NewArray<std::size_t>(m);
        open_ = NewArray<FloatPixel*>(m);
        if (!pending_ || !open_) return false;

        const std::size_t peak = Simulate();
        std::size_t poolPixels = 0;
        if (!detail::PixelCount(peak, lineLength, &poolPixels)) return false;
        pool_ = NewArray<FloatPixel>(poolPixels);
        free_ = NewArray<FloatPixel*>(peak);
        work_ = NewArray<FloatPixel>(lineLength);
        kept_ = NewArray<FloatPixel>(split_ != nullptr ? lineLength : 0);
        if (!pool_ || !free_ || !work_ || !kept_) return false;
        for (std::size_t i = 0; i < peak; ++i) free_[i] = pool_.get() + i * lineLength;
        freeCount_ = peak;
        return true;
    }

    // produce(input, line) fills `line` with the filtered input line;
    // finish(output, line) takes a complete output line (and may change it).
    template <typename Produce, typename Finish>
    void Run(Produce produce, Finish finish) {
        Reset();
        const std::uint32_t n = weights_->SourceSize();
        const std::uint32_t last = n - 1;
        if (split_ != nullptr) {
            produce(last, kept_.get());
            Scatter<true>(kept_.get(), split_, weights_->end(last), finish);
        }
        for (std::uint32_t y = 0; y < n; ++y) {
            if (y == last && split_ != nullptr) {
                Scatter<true>(kept_.get(), weights_->begin(last), split_, finish);
            } else {
                produce(y, work_.get());
                Scatter<true>(work_.get(), weights_->begin(y), weights_->end(y), finish);
            }
        }
    }

private:
    // Runs the bookkeeping of Run without pixels; returns the most output
    // lines open at once.
    std::size_t Simulate() {
        Reset();
        peak_ = 0;
        const auto none = [](std::uint32_t, FloatPixel*) {};
        const std::uint32_t last = weights_->SourceSize() - 1;
        if (split_ != nullptr) Scatter<false>(nullptr, split_, weights_->end(last), none);
        for (std::uint32_t y = 0; y <= last; ++y) {
            const TriangleWeight* end = y == last && split_ != nullptr ? split_ : weights_->end(y);
            Scatter<false>(nullptr, weights_->begin(y), end, none);
        }
        return peak_;
    }

    void Reset() {
        const std::uint32_t m = weights_->DestSize();
        std::fill_n(pending_.get(), m, std::size_t{0});
        std::fill_n(open_.get(), m, nullptr);
        for (std::uint32_t y = 0; y < weights_->SourceSize(); ++y)
            for (const TriangleWeight* p = weights_->begin(y); p != weights_->end(y); ++p) ++pending_[p->dest];
        next_ = 0;
        inUse_ = 0;
    }

    // A zeroed line from the pool (in a dry run, only counted).
    template <bool Real>
    FloatPixel* Take() {
        ++inUse_;
        peak_ = std::max(peak_, inUse_);
        if constexpr (!Real) {
            static FloatPixel counted;  // stands for a line: only its being set matters
            return &counted;
        } else {
            FloatPixel* line = free_[--freeCount_];
            detail::ZeroPixels(line, lineLength_);
            return line;
        }
    }

    template <bool Real>
    void Give(FloatPixel* line) {
        --inUse_;
        if constexpr (Real) free_[freeCount_++] = line;
    }

    template <bool Real, typename Finish>
    void Scatter(const FloatPixel* line, const TriangleWeight* begin, const TriangleWeight* end, Finish& finish) {
        for (const TriangleWeight* p = begin; p != end; ++p) {
            FloatPixel*& out = open_[p->dest];
            if (out == nullptr) out = Take<Real>();
            if constexpr (Real) detail::AddWeightedRow(out, line, p->weight, lineLength_);
            --pending_[p->dest];
        }
        // Hand on the complete lines that no earlier line waits for.
        const std::uint32_t m = weights_->DestSize();
        while (next_ < m && pending_[next_] == 0) {
            FloatPixel*& out = open_[next_];
            if (out == nullptr) out = Take<Real>();  // reached by no source line: stays zero
            if constexpr (Real) finish(next_, out);
            Give<Real>(out);
            out = nullptr;
            ++next_;
        }
    }

    const TriangleWeights* weights_ = nullptr;
    std::size_t lineLength_ = 0;
    const TriangleWeight* split_ = nullptr;  // in the last input's list: where the wrapped part starts
    Owned<std::size_t> pending_;             // contributions still to come, per output line
    Owned<FloatPixel*> open_;                // accumulating line per output line, or null
    Owned<FloatPixel> pool_;
    Owned<FloatPixel*> free_;
    std::size_t freeCount_ = 0;
    Owned<FloatPixel> work_;
    Owned<FloatPixel> kept_;
    std::uint32_t next_ = 0;
    std::size_t inUse_ = 0;
    std::size_t peak_ = 0;
};

void FinishRow(PixelCodec& source, PixelCodec& dest, std::uint32_t row, std::uint32_t slice, FloatPixel* pixels) {
    detail::ClampToRange(pixels, dest.width, source.range);
    dest.EncodeRow(row, slice, pixels);
}

}  // namespace

HRESULT TriangleFilter2D(PixelCodec& source, PixelCodec& dest, FilterEdges edges) {
    if (source.depth != 1 || dest.depth != 1 || Empty(source) || Empty(dest)) return E_FAIL;
    const auto across = BuildTriangleWeights(source.width, dest.width, !edges.clampU);
    const auto down = BuildTriangleWeights(source.height, dest.height, !edges.clampV);
    if (!across || !down) return E_FAIL;
    const auto columns = detail::GatherByDestination(*across);
    const auto decoded = NewArray<FloatPixel>(source.width);
    LineScatter rows;
    if (!columns || !decoded || !rows.Prepare(*down, dest.width)) return E_OUTOFMEMORY;

    rows.Run(
        [&](std::uint32_t y, FloatPixel* line) {
            source.DecodeRow(y, 0, decoded.get());
            FilterAcross(*columns, decoded.get(), line, dest.width);
        },
        [&](std::uint32_t row, FloatPixel* line) { FinishRow(source, dest, row, 0, line); });
    return S_OK;
}

HRESULT TriangleFilter3D(PixelCodec& source, PixelCodec& dest, FilterEdges edges) {
    if (Empty(source) || Empty(dest)) return E_FAIL;
    const auto across = BuildTriangleWeights(source.width, dest.width, !edges.clampU);
    const auto down = BuildTriangleWeights(source.height, dest.height, !edges.clampV);
    const auto deep = BuildTriangleWeights(source.depth, dest.depth, !edges.clampW);
    if (!across || !down || !deep) return E_FAIL;
    std::size_t slicePixels = 0;
    if (!detail::PixelCount(dest.width, dest.height, &slicePixels)) return E_OUTOFMEMORY;
    const auto columns = detail::GatherByDestination(*across);
    const auto decoded = NewArray<FloatPixel>(source.width);
    const auto filtered = NewArray<FloatPixel>(dest.width);
    LineScatter slices;
    if (!columns || !decoded || !filtered || !slices.Prepare(*deep, slicePixels)) return E_OUTOFMEMORY;

    const std::size_t width = dest.width;
    slices.Run(
        [&](std::uint32_t z, FloatPixel* slice) {
            detail::ZeroPixels(slice, slicePixels);
            for (std::uint32_t y = 0; y < source.height; ++y) {
                source.DecodeRow(y, z, decoded.get());
                FilterAcross(*columns, decoded.get(), filtered.get(), dest.width);
                for (const TriangleWeight* p = down->begin(y); p != down->end(y); ++p)
                    detail::AddWeightedRow(slice + p->dest * width, filtered.get(), p->weight, width);
            }
        },
        [&](std::uint32_t k, FloatPixel* slice) {
            for (std::uint32_t row = 0; row < dest.height; ++row) FinishRow(source, dest, row, k, slice + row * width);
        });
    return S_OK;
}

}  // namespace qv

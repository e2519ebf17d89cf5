// The triangle filter: every source pixel spread over the destination pixels
// its triangle reaches, for reductions and enlargements alike.
//
// The filter is separable, so it runs axis by axis: each source row is
// decoded once and filtered across the width into a row of the destination's
// width. Down the height, a reduction scatters each such row, with its
// weights, into the destination rows it reaches and encodes a destination row
// as soon as every source row reaching it has been added, so only the rows
// still open are held. An enlargement instead gathers each destination row
// from the few filtered source rows reaching it, kept in a small cache (a
// scatter would hold about twice the enlargement factor of rows open). In 3D
// each source slice is first filtered whole into a slice of the destination's
// width and height, which then goes through the same scatter or gather along
// the depth.
//
// Rows are encoded in increasing order. When the edges wrap, the last source
// row also reaches the first destination rows; a reduction therefore filters
// it first, adds its share for those rows at once and keeps the filtered row
// for its other destination rows at the end, so that the first rows do not
// wait for the whole picture. An enlargement keeps the first and last filtered
// source rows for the same reason.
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

bool Empty(const PixelCodec& codec) { return codec.width() == 0 || codec.height() == 0 || codec.depth() == 0; }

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
            const TriangleWeight* first = weights.begin(last);
            const std::ptrdiff_t count = weights.end(last) - first;
            for (std::ptrdiff_t i = 1; i < count; ++i)
                if (first[i].dest < first[i - 1].dest) split_ = first + i;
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

// Gathers each output line from the input lines reaching it, in increasing
// order, keeping the filtered input lines in a small cache: for an
// enlargement at most three input lines reach an output line, and the lines
// in use move forward with it. The first and the last input line stay in the
// cache once made, since wrapping edges need them again at the other end.
class LineGather {
public:
    bool Prepare(const TriangleWeights& weights, std::size_t lineLength) {
        taps_ = detail::GatherByDestination(weights);
        if (!taps_) return false;
        sourceCount_ = weights.SourceSize();
        destCount_ = weights.DestSize();
        lineLength_ = lineLength;
        std::size_t most = 0;
        for (std::uint32_t d = 0; d < destCount_; ++d)
            most = std::max(most, static_cast<std::size_t>(taps_->end(d) - taps_->begin(d)));
        slotCount_ = most + 2;
        std::size_t pixels = 0;
        if (!detail::PixelCount(slotCount_, lineLength, &pixels)) return false;
        lines_ = NewArray<FloatPixel>(pixels);
        held_ = NewArray<std::int64_t>(slotCount_);
        out_ = NewArray<FloatPixel>(lineLength);
        return lines_ && held_ && out_;
    }

    template <typename Produce, typename Finish>
    void Run(Produce produce, Finish finish) {
        std::fill_n(held_.get(), slotCount_, std::int64_t{-1});
        for (std::uint32_t d = 0; d < destCount_; ++d) {
            detail::ZeroPixels(out_.get(), lineLength_);
            for (const GatheredWeights::Tap* t = taps_->begin(d); t != taps_->end(d); ++t)
                detail::AddWeightedRow(out_.get(), Line(t->source, d, produce), t->weight, lineLength_);
            finish(d, out_.get());
        }
    }

private:
    template <typename Produce>
    const FloatPixel* Line(std::uint32_t source, std::uint32_t dest, Produce& produce) {
        std::size_t slot = slotCount_;
        for (std::size_t i = 0; i < slotCount_ && slot == slotCount_; ++i)
            if (held_[i] == source) return lines_.get() + i * lineLength_;
        // An empty slot, or one whose line neither stays nor serves this output line.
        for (std::size_t i = 0; i < slotCount_ && slot == slotCount_; ++i)
            if (held_[i] < 0) slot = i;
        for (std::size_t i = 0; i < slotCount_ && slot == slotCount_; ++i)
            if (!Stays(held_[i]) && !Serves(held_[i], dest)) slot = i;
        FloatPixel* line = lines_.get() + slot * lineLength_;
        produce(source, line);
        held_[slot] = source;
        return line;
    }

    bool Stays(std::int64_t source) const { return source == 0 || source == std::int64_t{sourceCount_} - 1; }

    bool Serves(std::int64_t source, std::uint32_t dest) const {
        for (const GatheredWeights::Tap* t = taps_->begin(dest); t != taps_->end(dest); ++t)
            if (t->source == source) return true;
        return false;
    }

    std::unique_ptr<GatheredWeights> taps_;
    std::uint32_t sourceCount_ = 0;
    std::uint32_t destCount_ = 0;
    std::size_t lineLength_ = 0;
    std::size_t slotCount_ = 0;
    Owned<FloatPixel> lines_;      // slotCount_ lines
    Owned<std::int64_t> held_;     // input line in each slot, or -1
    Owned<FloatPixel> out_;
};

// Resamples lines along one axis: scatter for a reduction, gather for an
// enlargement. E_OUTOFMEMORY, before anything is produced or finished, when
// the working lines cannot be had.
template <typename Produce, typename Finish>
HRESULT ResampleLines(const TriangleWeights& weights, std::size_t lineLength, Produce produce, Finish finish) {
    if (weights.DestSize() > weights.SourceSize()) {
        LineGather gather;
        if (!gather.Prepare(weights, lineLength)) return E_OUTOFMEMORY;
        gather.Run(produce, finish);
    } else {
        LineScatter scatter;
        if (!scatter.Prepare(weights, lineLength)) return E_OUTOFMEMORY;
        scatter.Run(produce, finish);
    }
    return S_OK;
}

void FinishRow(PixelCodec& source, PixelCodec& dest, std::uint32_t row, std::uint32_t slice, FloatPixel* pixels) {
    detail::ClampToRange(pixels, dest.width(), source.range());
    dest.EncodeRow(row, slice, pixels);
}

}  // namespace

HRESULT TriangleFilter2D(PixelCodec& source, PixelCodec& dest, FilterEdges edges) {
    if (source.depth() != 1 || dest.depth() != 1 || Empty(source) || Empty(dest)) return kPathDoesNotApply;
    auto across = BuildTriangleWeights(source.width(), dest.width(), !edges.clampU);
    const auto down = BuildTriangleWeights(source.height(), dest.height(), !edges.clampV);
    if (!across || !down) return E_OUTOFMEMORY;
    const auto columns = detail::GatherByDestination(*across);
    across.reset();  // the gathered copy serves from here on
    const auto decoded = NewArray<FloatPixel>(source.width());
    if (!columns || !decoded) return E_OUTOFMEMORY;

    return ResampleLines(
        *down, dest.width(),
        [&](std::uint32_t y, FloatPixel* line) {
            source.DecodeRow(y, 0, decoded.get());
            detail::GatherRow(*columns, decoded.get(), line, dest.width());
        },
        [&](std::uint32_t row, FloatPixel* line) { FinishRow(source, dest, row, 0, line); });
}

HRESULT TriangleFilter3D(PixelCodec& source, PixelCodec& dest, FilterEdges edges) {
    if (Empty(source) || Empty(dest)) return kPathDoesNotApply;
    auto across = BuildTriangleWeights(source.width(), dest.width(), !edges.clampU);
    const auto down = BuildTriangleWeights(source.height(), dest.height(), !edges.clampV);
    const auto deep = BuildTriangleWeights(source.depth(), dest.depth(), !edges.clampW);
    if (!across || !down || !deep) return E_OUTOFMEMORY;
    std::size_t slicePixels = 0;
    if (!detail::PixelCount(dest.width(), dest.height(), &slicePixels)) return E_OUTOFMEMORY;
    const auto columns = detail::GatherByDestination(*across);
    across.reset();
    const auto decoded = NewArray<FloatPixel>(source.width());
    const auto filtered = NewArray<FloatPixel>(dest.width());
    if (!columns || !decoded || !filtered) return E_OUTOFMEMORY;

    const std::size_t width = dest.width();
    return ResampleLines(
        *deep, slicePixels,
        [&](std::uint32_t z, FloatPixel* slice) {
            detail::ZeroPixels(slice, slicePixels);
            for (std::uint32_t y = 0; y < source.height(); ++y) {
                source.DecodeRow(y, z, decoded.get());
                detail::GatherRow(*columns, decoded.get(), filtered.get(), dest.width());
                for (const TriangleWeight* p = down->begin(y); p != down->end(y); ++p)
                    detail::AddWeightedRow(slice + p->dest * width, filtered.get(), p->weight, width);
            }
        },
        [&](std::uint32_t k, FloatPixel* slice) {
            for (std::uint32_t row = 0; row < dest.height(); ++row)
                FinishRow(source, dest, row, k, slice + row * width);
        });
}

}  // namespace qv

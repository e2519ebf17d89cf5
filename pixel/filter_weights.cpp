// Linear taps and triangle weights along one axis.
#include "pixel/filter_weights.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace qv::detail {

namespace {

// An index beyond an edge: wrapped to the opposite edge, or held on the edge.
std::uint32_t EdgeIndex(std::int64_t index, std::uint32_t size, bool wrap) {
    if (index < 0) return wrap ? size - 1 : 0;
    if (index >= static_cast<std::int64_t>(size)) return wrap ? 0 : size - 1;
    return static_cast<std::uint32_t>(index);
}

// Pairs below this weight are dropped.
constexpr double kSmallestWeight = 0.00001;

// Calls emit(source, dest, weight) for every pair, source pixel by source
// pixel. Each source pixel's triangle rises over [j - 0.5, j + 0.5] and falls
// over [j + 0.5, j + 1.5] in source coordinates, scaled by b destination
// pixels per source pixel; a destination pixel's weight is the triangle's
// mean height over the pixel times the part of the pixel covered.
template <typename Emit>
void ForEachTrianglePair(std::uint32_t n, std::uint32_t m, bool wrap, Emit emit) {
    // In double precision: with single-precision steps the heights far from
    // 0 drift by parts in 10^5, and the weights that wrap from one edge to
    // the other no longer add to 1.
    const double b = static_cast<double>(m) / static_cast<double>(n);
    const double halfOverB = 0.5 / b;
    const double end = static_cast<double>(m);
    const std::int64_t size = m;
    for (std::uint32_t j = 0; j < n; ++j) {
        std::int64_t dest = -1;  // the running pair
        double sum = 0.0;
        for (int half = 0; half < 2; ++half) {
            const double e = static_cast<double>(j) + half - 0.5;
            double from = e * b;
            double to = from + b;
            if (!wrap) {
                from = std::max(from, 0.0);
                to = std::min(to, end);
            }
            for (auto p = static_cast<std::int64_t>(std::floor(from)); static_cast<double>(p) < to; ++p) {
                const double overlapFrom = std::max(from, static_cast<double>(p));
                const double overlapTo = std::min(to, static_cast<double>(p + 1));
                const std::int64_t index = ((p % size) + size) % size;
                double height;
                if (!wrap && e < 0.0) {
                    height = 1.0;  // the outer half of the first pixel is flat
                } else if (!wrap && e + 1.0 >= n) {
                    height = 0.0;  // and so is the outer half of the last
                } else {
                    height = (overlapFrom + overlapTo) * halfOverB - e;
                }
                const double weight = (half == 0 ? height : 1.0 - height) * (overlapTo - overlapFrom);
                if (index != dest) {
                    if (sum > kSmallestWeight) emit(j, static_cast<std::uint32_t>(dest), sum);
                    dest = index;
                    sum = 0.0;
                }
                sum += weight;
            }
        }
        if (sum > kSmallestWeight) emit(j, static_cast<std::uint32_t>(dest), sum);
    }
}

}  // namespace

std::unique_ptr<LinearTap[]> BuildLinearTaps(std::uint32_t sourceSize, std::uint32_t destSize, bool wrap) {
    if (sourceSize == 0 || destSize == 0) return nullptr;
    std::unique_ptr<LinearTap[]> taps(new (std::nothrow) LinearTap[destSize]);
    if (!taps) return nullptr;
    const float f = static_cast<float>(static_cast<double>(sourceSize) / static_cast<double>(destSize));
    for (std::uint32_t i = 0; i < destSize; ++i) {
        const auto l = static_cast<float>((static_cast<double>(i) + 0.5) * f + 0.5);
        const auto t = static_cast<std::int64_t>(l);
        const float w = static_cast<float>(t + 1) - l;
        taps[i] = {EdgeIndex(t - 1, sourceSize, wrap), w, EdgeIndex(t, sourceSize, wrap), 1.0f - w};
    }
    return taps;
}

std::unique_ptr<TriangleWeights> BuildTriangleWeights(std::uint32_t sourceSize, std::uint32_t destSize, bool wrap) {
    if (sourceSize == 0 || destSize == 0) return nullptr;
    std::unique_ptr<TriangleWeights> list(new (std::nothrow) TriangleWeights);
    if (!list) return nullptr;
    list->sourceSize_ = sourceSize;
    list->destSize_ = destSize;
    list->wrap_ = wrap;
    list->first_.reset(new (std::nothrow) std::size_t[std::size_t{sourceSize} + 1]);
    if (!list->first_) return nullptr;

    // Count first, then fill lists of the exact size.
    std::size_t* first = list->first_.get();
    std::fill_n(first, std::size_t{sourceSize} + 1, std::size_t{0});
    ForEachTrianglePair(sourceSize, destSize, wrap,
                        [first](std::uint32_t j, std::uint32_t, double) { ++first[j + 1]; });
    for (std::uint32_t j = 0; j < sourceSize; ++j) first[j + 1] += first[j];
    const std::size_t total = first[sourceSize];
    if (total > static_cast<std::size_t>(-1) / sizeof(TriangleWeight)) return nullptr;
    list->pairs_.reset(new (std::nothrow) TriangleWeight[total == 0 ? 1 : total]);
    if (!list->pairs_) return nullptr;
    TriangleWeight* pairs = list->pairs_.get();
    std::size_t next = 0;
    ForEachTrianglePair(sourceSize, destSize, wrap, [pairs, &next](std::uint32_t, std::uint32_t dest, double weight) {
        pairs[next++] = {dest, static_cast<float>(weight)};
    });
    return list;
}

std::unique_ptr<GatheredWeights> GatherByDestination(const TriangleWeights& weights) {
    const std::uint32_t n = weights.SourceSize();
    const std::uint32_t m = weights.DestSize();
    std::unique_ptr<GatheredWeights> gathered(new (std::nothrow) GatheredWeights);
    if (!gathered) return nullptr;
    gathered->first_.reset(new (std::nothrow) std::size_t[std::size_t{m} + 1]);
    const std::size_t total = weights.PairCount();
    gathered->taps_.reset(new (std::nothrow) GatheredWeights::Tap[total == 0 ? 1 : total]);
    if (!gathered->first_ || !gathered->taps_) return nullptr;

    std::size_t* first = gathered->first_.get();
    std::fill_n(first, std::size_t{m} + 1, std::size_t{0});
    for (std::uint32_t j = 0; j < n; ++j)
        for (const TriangleWeight* p = weights.begin(j); p != weights.end(j); ++p) ++first[p->dest + 1];
    for (std::uint32_t d = 0; d < m; ++d) first[d + 1] += first[d];
    // Fill each destination's list in increasing source order, using the
    // offsets as cursors and restoring them afterwards.
    for (std::uint32_t j = 0; j < n; ++j)
        for (const TriangleWeight* p = weights.begin(j); p != weights.end(j); ++p)
            gathered->taps_[first[p->dest]++] = {j, p->weight};
    for (std::uint32_t d = m; d > 0; --d) first[d] = first[d - 1];
    first[0] = 0;
    return gathered;
}

}  // namespace qv::detail

// Sample positions and weights of the resampling filters along one axis:
// two taps per destination pixel for the linear filter, and for the triangle
// filter the destination pixels each source pixel reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv::detail {

// The two source pixels a destination pixel is interpolated from. The
// weights add to 1.
struct LinearTap {
    std::uint32_t first;
    float firstWeight;
    std::uint32_t second;
    float secondWeight;
};

// Taps for each of the `destSize` pixels when `sourceSize` pixels are
// stretched over them; samples beyond an edge wrap to the opposite edge when
// `wrap` is set and stay on the edge pixel otherwise. Null for a size of 0 or
// when memory runs out.
std::unique_ptr<LinearTap[]> BuildLinearTaps(std::uint32_t sourceSize, std::uint32_t destSize, bool wrap);

struct TriangleWeight {
    std::uint32_t dest;  // destination pixel
    float weight;
};

// For every source pixel, the destination pixels its triangle covers, in the
// order produced: increasing, except that when wrapping a list may run past
// the last destination pixel and go on at 0. Inside the picture the weights
// reaching one destination pixel add to 1.
class TriangleWeights {
public:
    std::uint32_t SourceSize() const { return sourceSize_; }
    std::uint32_t DestSize() const { return destSize_; }
    bool Wraps() const { return wrap_; }
    const TriangleWeight* begin(std::uint32_t source) const { return pairs_.get() + first_[source]; }
    const TriangleWeight* end(std::uint32_t source) const { return pairs_.get() + first_[source + 1]; }
    std::size_t PairCount() const { return first_[sourceSize_]; }

private:
    friend std::unique_ptr<TriangleWeights> BuildTriangleWeights(std::uint32_t, std::uint32_t, bool);
    std::uint32_t sourceSize_ = 0;
    std::uint32_t destSize_ = 0;
    bool wrap_ = false;
    std::unique_ptr<std::size_t[]> first_;       // sourceSize + 1 offsets into pairs_
    std::unique_ptr<TriangleWeight[]> pairs_;
};

// The triangle weights of `sourceSize` pixels spread over `destSize` (wrapping
// at the edges when `wrap` is set). Null for a size of 0 or when memory runs
// out.
std::unique_ptr<TriangleWeights> BuildTriangleWeights(std::uint32_t sourceSize, std::uint32_t destSize, bool wrap);

// The same weights gathered by destination pixel: for each destination
// pixel, the source pixels reaching it, in increasing source order, so that
// summing them gives the sums in the order a source-by-source scatter would.
class GatheredWeights {
public:
    struct Tap {
        std::uint32_t source;
        float weight;
    };
    const Tap* begin(std::uint32_t dest) const { return taps_.get() + first_[dest]; }
    const Tap* end(std::uint32_t dest) const { return taps_.get() + first_[dest + 1]; }

private:
    friend std::unique_ptr<GatheredWeights> GatherByDestination(const TriangleWeights&);
    std::unique_ptr<std::size_t[]> first_;  // destSize + 1 offsets into taps_
    std::unique_ptr<Tap[]> taps_;
};

// Null when memory runs out.
std::unique_ptr<GatheredWeights> GatherByDestination(const TriangleWeights& weights);

}  // namespace qv::detail

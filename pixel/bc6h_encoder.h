// The BC6H encoder: a search over the fourteen modes and the 32 two-subset
// shapes, its depth set per call.
//
// Pixels are taken as half floats and fitted in the decoder's interpolation
// domain, where a half's bits (and so the end points) grow with the
// logarithm of its value: a step there is a relative step of the value,
// which is what the eye and tone mapping see in high-dynamic-range pictures.
// Errors are measured as sums of squared differences of half "ordinals"
// (the half's bits, negative for negative halves), which is the same
// domain, exactly as the decoder will give the block back.
#pragma once

#include <cstdint>

#include "pixel/pixel_codec.h"
#include "quorvane/pixel/block_quality.h"

namespace qv::detail {

struct Bc6hSearch {
    // Two-subset shapes kept from the estimate of all 32 (0: one subset only).
    std::uint8_t shapes = 0;
    // Modes fitted for each kept shape and for one subset, the best
    // estimates first (a mode's estimate: the shape's line-fit error, its end
    // point precision and whether its differences can hold the end points).
    std::uint8_t twoSubsetModes = 0;
    std::uint8_t oneSubsetModes = 1;
    // Least-squares rounds of the end points for their indices.
    std::uint8_t refits = 1;
    // Candidates (best first) whose stored end points are then walked a step
    // at a time while the error falls: passes that step each value toward
    // the unrounded fit it came from, then passes that try both ways.
    std::uint8_t walkedCandidates = 0;
    std::uint8_t nudges = 0;
    std::uint8_t walkPasses = 0;
    // Every mode, every shape, each refitted and walked: the search tools
    // and tests hold the others against (far too slow for pictures).
    bool exhaustive = false;
    // Tests and tools only: the one mode (0 to 13) to use, and for two
    // subsets the one shape (0 to 31); -1 leaves the choice to the search.
    std::int8_t onlyMode = -1;
    std::int8_t onlyShape = -1;
};

// The searches of the three block qualities (measured on the HDR set of
// bench/data/make-hdr-set.sh, against the first one-mode encoder; see the
// README):
// Fast: one subset, the mode of the best estimate, one least-squares round
//   from the line's projections. Under 2 x the one-mode encoder's time.
// Normal: also the best two-subset shape by estimate with its two best
//   modes, two rounds, the winner's stored values stepped toward their
//   fits. About 20 x.
// Best: the eight best shapes with two modes each and every one-subset mode,
//   three rounds, the best four candidates stepped and then walked both
//   ways. About 200 x.
Bc6hSearch Bc6hSearchFor(BlockQuality quality);
Bc6hSearch Bc6hExhaustiveSearch();

struct Bc6hEncodeResult {
    std::uint64_t error = 0;  // sum over the pixels' R, G, B of squared ordinal differences
    int mode = 0;             // 0 to 13 (pixel/bc6h_blocks.h)
    unsigned shape = 0;       // the two-subset shape; 0 for one subset
};

// One block from 16 pixels (row by row) of the unsigned (negatives taken as
// 0) or signed form; values beyond the largest half are taken as it, and
// values that are not numbers as 0. The result depends only on the pixels,
// the form and the search.
Bc6hEncodeResult EncodeBc6h(std::uint8_t* block, const FloatPixel* pixels, bool isSigned, const Bc6hSearch& search);

// The ordinal error of `block` against `pixels`, decoding it: what
// EncodeBc6h reports for its own blocks.
std::uint64_t Bc6hBlockError(const std::uint8_t* block, const FloatPixel* pixels, bool isSigned);

}  // namespace qv::detail

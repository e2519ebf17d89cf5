// BC7 block encoding.
//
// Every candidate mode is fitted subset by subset: the subset's principal
// axis gives the first end points, which are quantized to the mode's
// precision (choosing the p-bits that land closest), the indices are chosen
// by trying every palette entry, and least squares over those indices gives
// better end points, kept when the block's error falls. Two-subset modes are
// tried only on the partitions closest to a two-cluster split of the block,
// which is what keeps the quality setting fast. The mode with the lowest
// squared error (over R, G, B and A) is written.
#include "pixel/bc7_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "pixel/bc7_blocks.h"
#include "pixel/bc_blocks.h"
#include "pixel/bc_partitions.h"

namespace qv::detail {
namespace {

// Writes a 128-bit block from its lowest bit up.
class BitWriter {
public:
    void Put(std::uint32_t v, unsigned count) {
        const std::uint64_t x = v;
        if (pos_ < 64) {
            lo_ |= x << pos_;
            if (pos_ + count > 64) hi_ |= x >> (64 - pos_);
        } else {
            hi_ |= x << (pos_ - 64);
        }
        pos_ += count;
    }
    void Store(std::uint8_t* block) const {
        for (int i = 0; i < 8; ++i) {
            block[i] = static_cast<std::uint8_t>(lo_ >> (8 * i));
            block[8 + i] = static_cast<std::uint8_t>(hi_ >> (8 * i));
        }
    }

private:
    std::uint64_t lo_ = 0, hi_ = 0;
    unsigned pos_ = 0;
};

using Pixels = int[16][4];

enum class PBits : std::uint8_t { None, PerEnd, Shared };

// How one group of channels of one subset is stored.
struct FitLayout {
    int firstChannel;  // 0, or 3 for alpha alone
    int channels;      // 3, 4 or 1
    int bits;          // stored bits per channel, p-bit not counted
    PBits pbits;
    int indexBits;
    bool keepOpaque;   // the p-bits must be 1 so that alpha 255 stays 255
};

// Bytes keep the record small: candidates are made and copied often.
struct Fit {
    std::uint8_t q[2][4] = {};  // stored end point values, p-bit not included
    std::uint8_t p[2] = {};     // p-bits
    std::uint8_t e[2][4] = {};  // end points widened to 8 bits
    std::uint8_t index[16] = {};
    int error = 0;
};

// Squared error of channels [first, first + count) of pixel `x` against `e`.
inline int Distance(const int* x, const int* e, int first, int count) {
    int d = 0;
    for (int c = first; c < first + count; ++c) d += (x[c] - e[c]) * (x[c] - e[c]);
    return d;
}

// For a position p (0 to 64) along the line between the end points, the
// index of the weight nearest to it, for 2-, 3- and 4-bit indices.
struct NearestWeights {
    std::uint8_t index[3][65];
};

constexpr NearestWeights MakeNearestWeights() {
    NearestWeights t{};
    for (unsigned bits = 2; bits <= 4; ++bits) {
        const std::uint8_t* w = Bc7WeightsFor(bits);
        for (int p = 0; p <= 64; ++p) {
            int best = 0;
            for (int k = 1; k < (1 << bits); ++k) {
                const int d = w[k] > p ? w[k] - p : p - w[k];
                const int e = w[best] > p ? w[best] - p : p - w[best];
                if (d < e) best = k;
            }
            t.index[bits - 2][p] = static_cast<std::uint8_t>(best);
        }
    }
    return t;
}
inline constexpr NearestWeights kNearestWeights = MakeNearestWeights();

// Chooses every member's index: the palette entry nearest to its projection
// on the line between the end points, or one of that entry's neighbours
// (the entries are rounded, so the line is not quite straight); sets the
// error. Without `Neighbours` the nearest entry to the projection is taken
// as it is, for the Fast level's walk, which also gives a `limit`: once the
// error reaches it the trial has lost and the remaining members are left.
// The channels are template arguments so that the loops over them unroll:
// this runs for every trial of every level.
template <int First, int Channels, bool Neighbours>
void AssignIndicesIn(const Pixels& px, const std::uint8_t* members, int count, const FitLayout& layout, Fit& fit,
                     int limit) {
    constexpr int last = First + Channels;
    const int entries = 1 << layout.indexBits;
    const std::uint8_t* weights = Bc7WeightsFor(static_cast<unsigned>(layout.indexBits));
    const std::uint8_t* nearest = kNearestWeights.index[layout.indexBits - 2];
    int palette[16][4];
    int d[4] = {}, dd = 0;
    for (int c = First; c < last; ++c) {
        for (int k = 0; k < entries; ++k)
            palette[k][c] = ((64 - weights[k]) * fit.e[0][c] + weights[k] * fit.e[1][c] + 32) >> 6;
        d[c] = fit.e[1][c] - fit.e[0][c];
        dd += d[c] * d[c];
    }
    const float scale = dd != 0 ? 64.0f / static_cast<float>(dd) : 0.0f;
    int total = 0;
    for (int m = 0; m < count; ++m) {
        const int i = members[m];
        int t = 0;
        for (int c = First; c < last; ++c) t += (px[i][c] - fit.e[0][c]) * d[c];
        int pos = static_cast<int>(static_cast<float>(t) * scale + 0.5f);
        pos = pos < 0 ? 0 : pos > 64 ? 64 : pos;
        const int k = nearest[pos];
        int bestK = k, best = Distance(px[i], palette[k], First, Channels);
        if (!Neighbours) {
            fit.index[i] = static_cast<std::uint8_t>(bestK);
            total += best;
            if (total >= limit) break;
            continue;
        }
        if (k > 0) {
            const int e = Distance(px[i], palette[k - 1], First, Channels);
            if (e < best) {
                best = e;
                bestK = k - 1;
            }
        }
        if (k + 1 < entries) {
            const int e = Distance(px[i], palette[k + 1], First, Channels);
            if (e < best) {
                best = e;
                bestK = k + 1;
            }
        }
        fit.index[i] = static_cast<std::uint8_t>(bestK);
        total += best;
    }
    fit.error = total;
}

template <bool Neighbours = true>
void AssignIndices(const Pixels& px, const std::uint8_t* members, int count, const FitLayout& layout, Fit& fit,
                   int limit = 0x7FFFFFFF) {
    if (layout.firstChannel == 3) {
        AssignIndicesIn<3, 1, Neighbours>(px, members, count, layout, fit, limit);
    } else if (layout.channels == 4) {
        AssignIndicesIn<0, 4, Neighbours>(px, members, count, layout, fit, limit);
    } else {
        AssignIndicesIn<0, 3, Neighbours>(px, members, count, layout, fit, limit);
    }
}

// The 8-bit value a stored end point value `q` decodes to, with p-bit `p`
// where the layout has p-bits.
inline std::uint8_t Widened(const FitLayout& layout, int q, int p) {
    return static_cast<std::uint8_t>(layout.pbits == PBits::None
                                         ? WidenTo8(static_cast<std::uint32_t>(q), layout.bits)
                                         : WidenTo8(static_cast<std::uint32_t>(q << 1 | p), layout.bits + 1));
}

inline int RoundClamp(float v, int high) {
    const int q = static_cast<int>(std::floor(v + 0.5f));
    return q < 0 ? 0 : q > high ? high : q;
}

// Quantizes float end points (0..255) to the precision `layout` gives.
void Quantize(const float ends[2][4], const FitLayout& layout, Fit& fit) {
    const int first = layout.firstChannel, last = layout.firstChannel + layout.channels;
    if (layout.pbits == PBits::None) {
        const int high = (1 << layout.bits) - 1;
        for (int s = 0; s < 2; ++s)
            for (int c = first; c < last; ++c) {
                fit.q[s][c] = RoundClamp(ends[s][c] * static_cast<float>(high) / 255.0f, high);
                fit.e[s][c] = Widened(layout, fit.q[s][c], 0);
            }
        return;
    }
    const int high = (1 << layout.bits) - 1;
    const float full = static_cast<float>((1 << (layout.bits + 1)) - 1);
    // Error of end point s quantized with p-bit p; fills q and e of `out`.
    const auto quantizeEnd = [&](int s, int p, Fit& out) {
        float error = 0;
        for (int c = first; c < last; ++c) {
            const int q = RoundClamp((ends[s][c] * full / 255.0f - static_cast<float>(p)) * 0.5f, high);
            const int e = Widened(layout, q, p);
            out.q[s][c] = q;
            out.e[s][c] = e;
            error += (static_cast<float>(e) - ends[s][c]) * (static_cast<float>(e) - ends[s][c]);
        }
        out.p[s] = p;
        return error;
    };
    if (layout.keepOpaque) {
        quantizeEnd(0, 1, fit);
        quantizeEnd(1, 1, fit);
        return;
    }
    if (layout.pbits == PBits::PerEnd) {
        for (int s = 0; s < 2; ++s) {
            Fit zero = fit;
            const float e0 = quantizeEnd(s, 0, zero);
            const float e1 = quantizeEnd(s, 1, fit);
            if (e0 < e1) fit = zero;
        }
        return;
    }
    Fit zero = fit;
    const float e0 = quantizeEnd(0, 0, zero) + quantizeEnd(1, 0, zero);
    const float e1 = quantizeEnd(0, 1, fit) + quantizeEnd(1, 1, fit);
    if (e0 < e1) fit = zero;
}

// End points along the members' principal axis, from the lowest to the
// highest projection.
template <int first, int n>
void AxisEndsIn(const Pixels& px, const std::uint8_t* members, int count, float ends[2][4]) {
    float mean[4] = {};
    for (int m = 0; m < count; ++m)
        for (int c = 0; c < n; ++c) mean[c] += static_cast<float>(px[members[m]][first + c]);
    for (int c = 0; c < n; ++c) mean[c] /= static_cast<float>(count);
    float cov[4][4] = {};
    for (int m = 0; m < count; ++m) {
        float d[4];
        for (int c = 0; c < n; ++c) d[c] = static_cast<float>(px[members[m]][first + c]) - mean[c];
        for (int a = 0; a < n; ++a)
            for (int b = a; b < n; ++b) cov[a][b] += d[a] * d[b];
    }
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < a; ++b) cov[a][b] = cov[b][a];
    // Power iteration from the channel of largest spread.
    float axis[4] = {};
    int widest = 0;
    for (int c = 1; c < n; ++c)
        if (cov[c][c] > cov[widest][widest]) widest = c;
    for (int c = 0; c < n; ++c) axis[c] = cov[widest][c];
    for (int iteration = 0; iteration < 4; ++iteration) {
        float next[4] = {};
        float largest = 0;
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) next[a] += cov[a][b] * axis[b];
            largest = std::max(largest, std::fabs(next[a]));
        }
        if (largest <= 0.0f) break;
        for (int c = 0; c < n; ++c) axis[c] = next[c] / largest;
    }
    float length = 0;
    for (int c = 0; c < n; ++c) length += axis[c] * axis[c];
    float lo = 0, hi = 0;
    if (length > 0.0f) {
        for (int m = 0; m < count; ++m) {
            float t = 0;
            for (int c = 0; c < n; ++c) t += (static_cast<float>(px[members[m]][first + c]) - mean[c]) * axis[c];
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        lo /= length;
        hi /= length;
    }
    for (int c = 0; c < n; ++c) {
        ends[0][first + c] = std::clamp(mean[c] + lo * axis[c], 0.0f, 255.0f);
        ends[1][first + c] = std::clamp(mean[c] + hi * axis[c], 0.0f, 255.0f);
    }
}

// The channel counts are template arguments so that the loops unroll.
void AxisEnds(const Pixels& px, const std::uint8_t* members, int count, const FitLayout& layout, float ends[2][4]) {
    if (layout.firstChannel == 3) {
        AxisEndsIn<3, 1>(px, members, count, ends);
    } else if (layout.channels == 4) {
        AxisEndsIn<0, 4>(px, members, count, ends);
    } else {
        AxisEndsIn<0, 3>(px, members, count, ends);
    }
}

// The least-squares system of the members' end points for their current
// indices: with v = 1 - w and w each index's weight, the sums of v v, v w,
// w w and, per channel, v x and w x.
struct NormalEquations {
    float aa = 0, ab = 0, bb = 0;
    float ax[4] = {}, bx[4] = {};
    float inverseDeterminant = 0;
};

// False when the indices give no second point (the system is singular).
bool GatherNormalEquations(const Pixels& px, const std::uint8_t* members, int count, const FitLayout& layout,
                           const Fit& fit, NormalEquations& n) {
    const std::uint8_t* weights = Bc7WeightsFor(static_cast<unsigned>(layout.indexBits));
    const int first = layout.firstChannel, last = first + layout.channels;
    for (int m = 0; m < count; ++m) {
        const int i = members[m];
        const float w = static_cast<float>(weights[fit.index[i]]) * (1.0f / 64.0f);
        const float v = 1.0f - w;
        n.aa += v * v;
        n.ab += v * w;
        n.bb += w * w;
        for (int c = first; c < last; ++c) {
            n.ax[c] += v * static_cast<float>(px[i][c]);
            n.bx[c] += w * static_cast<float>(px[i][c]);
        }
    }
    const float det = n.aa * n.bb - n.ab * n.ab;
    if (std::fabs(det) < 1e-6f) return false;
    n.inverseDeterminant = 1.0f / det;
    return true;
}

// End points that best reproduce the members with their current indices
// (least squares); false when the indices give no second point.
bool LeastSquaresEnds(const Pixels& px, const std::uint8_t* members, int count, const FitLayout& layout, const Fit& fit,
                      float ends[2][4]) {
    NormalEquations n;
    if (!GatherNormalEquations(px, members, count, layout, fit, n)) return false;
    for (int c = layout.firstChannel; c < layout.firstChannel + layout.channels; ++c) {
        ends[0][c] = std::clamp((n.ax[c] * n.bb - n.bx[c] * n.ab) * n.inverseDeterminant, 0.0f, 255.0f);
        ends[1][c] = std::clamp((n.bx[c] * n.aa - n.ax[c] * n.ab) * n.inverseDeterminant, 0.0f, 255.0f);
    }
    return true;
}

// Stored end points for the members' current indices, chosen on the error
// those indices give: with the indices fixed, the error of each channel is a
// quadratic in its two end points, so for every p-bit choice the layout
// allows, each channel takes the best of the four roundings (down or up at
// each end) of the least-squares end points. Rounding each end point to its
// nearest step instead ignores how the two ends' errors combine, which
// costs most where steps are coarse (mode 6 with its p-bits held at 1).
// False when the indices give no second point.
bool QuantizeForIndices(const Pixels& px, const std::uint8_t* members, int count, const FitLayout& layout,
                        const Fit& indexed, Fit& out) {
    NormalEquations n;
    if (!GatherNormalEquations(px, members, count, layout, indexed, n)) return false;
    const float aa = n.aa, ab = n.ab, bb = n.bb, inv = n.inverseDeterminant;
    const float(&ax)[4] = n.ax;
    const float(&bx)[4] = n.bx;
    const int first = layout.firstChannel, last = first + layout.channels;
    const bool pbits = layout.pbits != PBits::None;
    const int high = (1 << layout.bits) - 1;
    const unsigned widened = static_cast<unsigned>(layout.bits) + (pbits ? 1u : 0u);
    const float steps = static_cast<float>((1 << widened) - 1) / 255.0f;
    // The p-bit pairs to try.
    int pairs[4][2] = {{0, 0}};
    int pairCount = 1;
    if (layout.keepOpaque) {
        pairs[0][0] = pairs[0][1] = 1;
    } else if (layout.pbits == PBits::Shared) {
        pairs[1][0] = pairs[1][1] = 1;
        pairCount = 2;
    } else if (layout.pbits == PBits::PerEnd) {
        const int all[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        std::memcpy(pairs, all, sizeof all);
        pairCount = 4;
    }
    float bestTotal = 0;
    for (int pair = 0; pair < pairCount; ++pair) {
        Fit trial = out;
        float total = 0;
        for (int c = first; c < last; ++c) {
            const float ideal[2] = {(ax[c] * bb - bx[c] * ab) * inv, (bx[c] * aa - ax[c] * ab) * inv};
            int q[2][2], e[2][2];
            for (int s = 0; s < 2; ++s) {
                const int p = pairs[pair][s];
                const float stored = pbits ? (std::clamp(ideal[s], 0.0f, 255.0f) * steps - static_cast<float>(p)) * 0.5f
                                           : std::clamp(ideal[s], 0.0f, 255.0f) * steps;
                const int low = std::clamp(static_cast<int>(std::floor(stored)), 0, high);
                q[s][0] = low;
                q[s][1] = std::min(low + 1, high);
                for (int k = 0; k < 2; ++k) e[s][k] = Widened(layout, q[s][k], p);
            }
            float best = 0;
            int pick[2] = {0, 0};
            for (int k0 = 0; k0 < 2; ++k0)
                for (int k1 = 0; k1 < 2; ++k1) {
                    const float e0 = static_cast<float>(e[0][k0]), e1 = static_cast<float>(e[1][k1]);
                    const float error = aa * e0 * e0 + 2 * ab * e0 * e1 + bb * e1 * e1 - 2 * (ax[c] * e0 + bx[c] * e1);
                    if ((k0 == 0 && k1 == 0) || error < best) {
                        best = error;
                        pick[0] = k0;
                        pick[1] = k1;
                    }
                }
            total += best;
            for (int s = 0; s < 2; ++s) {
                trial.q[s][c] = static_cast<std::uint8_t>(q[s][pick[s]]);
                trial.e[s][c] = static_cast<std::uint8_t>(e[s][pick[s]]);
            }
        }
        if (pair == 0 || total < bestTotal) {
            bestTotal = total;
            trial.p[0] = static_cast<std::uint8_t>(pairs[pair][0]);
            trial.p[1] = static_cast<std::uint8_t>(pairs[pair][1]);
            out = trial;
        }
    }
    return true;
}

// How least-squares end points become stored ones.
enum class Rounding : std::uint8_t {
    Nearest,   // each end point to its nearest step (Quantize)
    Joint,     // QuantizeForIndices
    Estimate,  // the axis' end points rounded, no refinement: ranks candidates before a full fit
};

// The best fit found for one subset (or one channel group of it).
Fit FitSubset(const Pixels& px, const std::uint8_t* members, int count, const FitLayout& layout, int refinements,
              Rounding rounding = Rounding::Nearest) {
    float ends[2][4] = {};
    AxisEnds(px, members, count, layout, ends);
    Fit best;
    Quantize(ends, layout, best);
    if (rounding == Rounding::Estimate) {
        // Each index the entry nearest the projection, no neighbour tried.
        AssignIndices<false>(px, members, count, layout, best);
        return best;
    }
    AssignIndices(px, members, count, layout, best);
    for (int r = 0; r < refinements && best.error > 0; ++r) {
        Fit trial;
        if (rounding == Rounding::Joint) {
            if (!QuantizeForIndices(px, members, count, layout, best, trial)) break;
        } else {
            if (!LeastSquaresEnds(px, members, count, layout, best, ends)) break;
            Quantize(ends, layout, trial);
        }
        AssignIndices(px, members, count, layout, trial);
        if (trial.error >= best.error) break;
        best = trial;
    }
    return best;
}

// Moves each stored end point value one step up or down, channel by
// channel, while the error falls; p-bits stay as they are.
void WalkFit(const Pixels& px, const std::uint8_t* members, int count, const FitLayout& layout, Fit& fit,
             int passes) {
    const int first = layout.firstChannel, last = first + layout.channels;
    const int high = (1 << layout.bits) - 1;
    for (int pass = 0; pass < passes && fit.error > 0; ++pass) {
        bool moved = false;
        for (int s = 0; s < 2; ++s) {
            for (int c = first; c < last; ++c) {
                for (int delta = -1; delta <= 1; delta += 2) {
                    const int q = fit.q[s][c] + delta;
                    if (q < 0 || q > high) continue;
                    Fit trial = fit;
                    trial.q[s][c] = static_cast<std::uint8_t>(q);
                    trial.e[s][c] = Widened(layout, q, fit.p[s]);
                    AssignIndices(px, members, count, layout, trial);
                    if (trial.error < fit.error) {
                        fit = trial;
                        moved = true;
                    }
                }
            }
        }
        if (!moved) return;
    }
}

// The Fast level's walk: one pass over the stored end point values, each
// moved one step toward where least squares puts it for the current
// indices (the other way seldom helps), kept when the error falls.
void WalkTowardLeastSquares(const Pixels& px, const std::uint8_t* members, int count, const FitLayout& layout,
                            Fit& fit) {
    float ideal[2][4];
    if (fit.error == 0 || !LeastSquaresEnds(px, members, count, layout, fit, ideal)) return;
    const int first = layout.firstChannel, last = first + layout.channels;
    const int high = (1 << layout.bits) - 1;
    for (int s = 0; s < 2; ++s) {
        for (int c = first; c < last; ++c) {
            const int q = fit.q[s][c] + (ideal[s][c] > static_cast<float>(fit.e[s][c]) ? 1 : -1);
            if (q < 0 || q > high) continue;
            Fit trial = fit;
            trial.q[s][c] = static_cast<std::uint8_t>(q);
            trial.e[s][c] = Widened(layout, q, fit.p[s]);
            AssignIndices<false>(px, members, count, layout, trial, fit.error);
            if (trial.error < fit.error) fit = trial;
        }
    }
}

// ---- packing ----

// Swaps a fit's end points and mirrors its indices for the members, so that
// the anchor's index has its top bit clear.
void FixAnchor(Fit& fit, const std::uint8_t* members, int count, int anchor, int indexBits, int first, int last) {
    const int top = 1 << (indexBits - 1);
    if (fit.index[anchor] < top) return;
    for (int c = first; c < last; ++c) {
        std::swap(fit.q[0][c], fit.q[1][c]);
        std::swap(fit.e[0][c], fit.e[1][c]);
    }
    std::swap(fit.p[0], fit.p[1]);
    const int mirror = (1 << indexBits) - 1;
    for (int m = 0; m < count; ++m) fit.index[members[m]] = static_cast<std::uint8_t>(mirror - fit.index[members[m]]);
}

struct Candidate {
    int mode = -1;
    int partition = 0;
    int rotation = 0;
    int selection = 0;
    Fit fits[3];     // per subset; modes 4 and 5: colour, then alpha
    int error = 0x7FFFFFFF;
};

// Members of each subset of a shape.
struct SubsetMembers {
    std::uint8_t list[3][16];
    int count[3];
};

SubsetMembers MembersOf(const PartitionShape& shape, int subsets) {
    SubsetMembers out{};
    for (int i = 0; i < 16; ++i) {
        const int s = shape.subset[i];
        if (s < subsets) out.list[s][out.count[s]++] = static_cast<std::uint8_t>(i);
    }
    return out;
}

void Pack(std::uint8_t* block, Candidate c) {
    const Bc7Mode& m = kBc7Modes[c.mode];
    BitWriter out;
    out.Put(1u << c.mode, static_cast<unsigned>(c.mode) + 1);
    if (m.partitionBits) out.Put(static_cast<std::uint32_t>(c.partition), m.partitionBits);
    if (m.rotationBits) out.Put(static_cast<std::uint32_t>(c.rotation), m.rotationBits);
    if (m.selectionBits) out.Put(static_cast<std::uint32_t>(c.selection), m.selectionBits);

    const PartitionShape& shape = kPartitionShapes[m.subsets - 1][c.partition];
    const SubsetMembers members = MembersOf(shape, m.subsets);
    if (m.secondIndexBits == 0) {
        const int colourChannels = m.alphaBits != 0 ? 4 : 3;
        for (int s = 0; s < m.subsets; ++s)
            FixAnchor(c.fits[s], members.list[s], members.count[s], shape.anchor[s], m.indexBits, 0, colourChannels);
        for (int ch = 0; ch < 3; ++ch)
            for (int s = 0; s < m.subsets; ++s)
                for (int e = 0; e < 2; ++e) out.Put(static_cast<std::uint32_t>(c.fits[s].q[e][ch]), m.colorBits);
        if (m.alphaBits)
            for (int s = 0; s < m.subsets; ++s)
                for (int e = 0; e < 2; ++e) out.Put(static_cast<std::uint32_t>(c.fits[s].q[e][3]), m.alphaBits);
        if (m.endpointPBits)
            for (int s = 0; s < m.subsets; ++s)
                for (int e = 0; e < 2; ++e) out.Put(static_cast<std::uint32_t>(c.fits[s].p[e]), 1);
        if (m.sharedPBits)
            for (int s = 0; s < m.subsets; ++s) out.Put(static_cast<std::uint32_t>(c.fits[s].p[0]), 1);
        for (int i = 0; i < 16; ++i) {
            const int s = shape.subset[i];
            out.Put(c.fits[s].index[i], static_cast<unsigned>(m.indexBits - (i == shape.anchor[s] ? 1 : 0)));
        }
    } else {
        // Colour and alpha have their own end points and indices; the
        // first index set is the narrower one unless selection swaps them.
        Fit& colour = c.fits[0];
        Fit& alpha = c.fits[1];
        const int colourBits = c.selection ? m.secondIndexBits : m.indexBits;
        const int alphaBits = c.selection ? m.indexBits : m.secondIndexBits;
        FixAnchor(colour, members.list[0], 16, 0, colourBits, 0, 3);
        FixAnchor(alpha, members.list[0], 16, 0, alphaBits, 3, 4);
        for (int ch = 0; ch < 3; ++ch)
            for (int e = 0; e < 2; ++e) out.Put(static_cast<std::uint32_t>(colour.q[e][ch]), m.colorBits);
        for (int e = 0; e < 2; ++e) out.Put(static_cast<std::uint32_t>(alpha.q[e][3]), m.alphaBits);
        const Fit& primary = c.selection ? alpha : colour;
        const Fit& secondary = c.selection ? colour : alpha;
        for (int i = 0; i < 16; ++i) out.Put(primary.index[i], static_cast<unsigned>(m.indexBits - (i == 0)));
        for (int i = 0; i < 16; ++i) out.Put(secondary.index[i], static_cast<unsigned>(m.secondIndexBits - (i == 0)));
    }
    out.Store(block);
}

// ---- modes ----

constexpr std::uint8_t kAll[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// A mode whose channels share one index per pixel (modes 0 to 3, 6 and 7)
// on one partition, each subset fitted on its own.
Candidate TrySharedIndices(const Pixels& px, int mode, int partition, bool opaque, int refinements,
                           Rounding rounding = Rounding::Nearest) {
    const Bc7Mode& m = kBc7Modes[mode];
    Candidate c;
    c.mode = mode;
    c.partition = partition;
    // An opaque block in a mode that stores alpha keeps both p-bits at 1
    // and alpha at its largest step, which reads 255; the fit then needs
    // only the colour channels.
    const bool keepOpaque = opaque && m.alphaBits != 0 && m.endpointPBits != 0;
    const FitLayout layout{0, m.alphaBits != 0 && !keepOpaque ? 4 : 3, m.colorBits,
                       m.endpointPBits ? PBits::PerEnd : m.sharedPBits ? PBits::Shared : PBits::None, m.indexBits,
                       keepOpaque};
    const SubsetMembers members = MembersOf(kPartitionShapes[m.subsets - 1][partition], m.subsets);
    c.error = 0;
    for (int s = 0; s < m.subsets; ++s) {
        c.fits[s] = FitSubset(px, members.list[s], members.count[s], layout, refinements, rounding);
        if (keepOpaque)
            for (int e = 0; e < 2; ++e) {
                c.fits[s].q[e][3] = static_cast<std::uint8_t>((1 << m.alphaBits) - 1);
                c.fits[s].e[e][3] = 255;
            }
        c.error += c.fits[s].error;
    }
    return c;
}

// Walks the end points of every subset of a candidate of modes 0 to 3, 6
// or 7 (as TrySharedIndices fitted it) and updates its error: `passes` of
// steps both ways, or one pass of steps toward least squares.
void WalkCandidate(const Pixels& px, Candidate& c, bool opaque, int passes, bool towardLeastSquares = false) {
    if (c.mode == 4 || c.mode == 5) return;
    const Bc7Mode& m = kBc7Modes[c.mode];
    const bool keepOpaque = opaque && m.alphaBits != 0 && m.endpointPBits != 0;
    const FitLayout layout{0, m.alphaBits != 0 && !keepOpaque ? 4 : 3, m.colorBits,
                           m.endpointPBits ? PBits::PerEnd : m.sharedPBits ? PBits::Shared : PBits::None,
                           m.indexBits, keepOpaque};
    const SubsetMembers members = MembersOf(kPartitionShapes[m.subsets - 1][c.partition], m.subsets);
    c.error = 0;
    for (int s = 0; s < m.subsets; ++s) {
        if (towardLeastSquares)
            WalkTowardLeastSquares(px, members.list[s], members.count[s], layout, c.fits[s]);
        else
            WalkFit(px, members.list[s], members.count[s], layout, c.fits[s], passes);
        c.error += c.fits[s].error;
    }
}

// Modes 4 and 5: colour and alpha fitted apart, after `rotation` swapped
// alpha with a colour channel; `selection` (mode 4) gives the colours the
// 3-bit indices and alpha the 2-bit ones.
Candidate TrySeparateAlpha(const Pixels& source, int mode, int rotation, int selection, int refinements) {
    const Bc7Mode& m = kBc7Modes[mode];
    Pixels px;
    std::memcpy(px, source, sizeof px);
    if (rotation != 0)
        for (auto& p : px) std::swap(p[3], p[rotation - 1]);
    Candidate c;
    c.mode = mode;
    c.rotation = rotation;
    c.selection = selection;
    const int colourIndexBits = selection ? m.secondIndexBits : m.indexBits;
    const int alphaIndexBits = selection ? m.indexBits : m.secondIndexBits;
    c.fits[0] = FitSubset(px, kAll, 16, FitLayout{0, 3, m.colorBits, PBits::None, colourIndexBits, false}, refinements);
    c.fits[1] = FitSubset(px, kAll, 16, FitLayout{3, 1, m.alphaBits, PBits::None, alphaIndexBits, false}, refinements);
    c.error = c.fits[0].error + c.fits[1].error;
    return c;
}

// Two-subset partitions closest to a two-cluster split of the block, best
// first.
int ClosestPartitions(const Pixels& px, int channels, int* out, int wanted) {
    // Two centres from the extremes along the widest channel, then two
    // rounds of moving each centre to the mean of its pixels.
    int widest = 0, spread = -1;
    for (int c = 0; c < channels; ++c) {
        int lo = 255, hi = 0;
        for (int i = 0; i < 16; ++i) {
            lo = std::min(lo, px[i][c]);
            hi = std::max(hi, px[i][c]);
        }
        if (hi - lo > spread) {
            spread = hi - lo;
            widest = c;
        }
    }
    int loPixel = 0, hiPixel = 0;
    for (int i = 1; i < 16; ++i) {
        if (px[i][widest] < px[loPixel][widest]) loPixel = i;
        if (px[i][widest] > px[hiPixel][widest]) hiPixel = i;
    }
    float centre[2][4];
    for (int c = 0; c < 4; ++c) {
        centre[0][c] = static_cast<float>(px[loPixel][c]);
        centre[1][c] = static_cast<float>(px[hiPixel][c]);
    }
    std::uint32_t mask = 0;
    for (int round = 0; round < 3; ++round) {
        mask = 0;
        float sum[2][4] = {};
        int count[2] = {};
        for (int i = 0; i < 16; ++i) {
            float d0 = 0, d1 = 0;
            for (int c = 0; c < channels; ++c) {
                const float v = static_cast<float>(px[i][c]);
                d0 += (v - centre[0][c]) * (v - centre[0][c]);
                d1 += (v - centre[1][c]) * (v - centre[1][c]);
            }
            const int s = d1 < d0 ? 1 : 0;
            mask |= static_cast<std::uint32_t>(s) << i;
            ++count[s];
            for (int c = 0; c < channels; ++c) sum[s][c] += static_cast<float>(px[i][c]);
        }
        for (int s = 0; s < 2; ++s)
            if (count[s] != 0)
                for (int c = 0; c < channels; ++c) centre[s][c] = sum[s][c] / static_cast<float>(count[s]);
    }
    // Partitions by the pixels they place differently (either labelling).
    int distance[64];
    for (int p = 0; p < 64; ++p) {
        const int d = std::popcount(mask ^ kTwoSubsetMasks[p]);
        distance[p] = std::min(d, 16 - d);
    }
    int found = 0;
    for (int d = 0; d <= 16 && found < wanted; ++d)
        for (int p = 0; p < 64 && found < wanted; ++p)
            if (distance[p] == d) out[found++] = p;
    return found;
}

// For each byte value c, 7-bit end points q0, q1 with
// (43 W(q0) + 21 W(q1) + 32) >> 6 = c, W widening 7 bits to 8: a block of
// one colour is then exact in mode 5 with every colour index 1.
struct OneColourEnds {
    std::uint8_t q[256][2];
};

constexpr OneColourEnds MakeOneColourEnds() {
    OneColourEnds t{};
    for (int c = 0; c < 256; ++c) {
        const int centre = c / 2;
        bool found = false;
        for (int a = centre - 2; a <= centre + 2 && !found; ++a)
            for (int b = centre - 2; b <= centre + 2 && !found; ++b) {
                if (a < 0 || b < 0 || a > 127 || b > 127) continue;
                const int v = (43 * static_cast<int>(WidenTo8(static_cast<std::uint32_t>(a), 7)) +
                               21 * static_cast<int>(WidenTo8(static_cast<std::uint32_t>(b), 7)) + 32) >> 6;
                if (v == c) {
                    t.q[c][0] = static_cast<std::uint8_t>(a);
                    t.q[c][1] = static_cast<std::uint8_t>(b);
                    found = true;
                }
            }
    }
    return t;
}
inline constexpr OneColourEnds kOneColourEnds = MakeOneColourEnds();

constexpr bool EveryColourIsReached() {
    for (int c = 0; c < 256; ++c) {
        const int v = (43 * static_cast<int>(WidenTo8(kOneColourEnds.q[c][0], 7)) +
                       21 * static_cast<int>(WidenTo8(kOneColourEnds.q[c][1], 7)) + 32) >> 6;
        if (v != c) return false;
    }
    return true;
}
static_assert(EveryColourIsReached(), "a byte value has no exact one-colour end points");

// Mode 5 for a block of one colour: exact in every channel.
Candidate OneColour(const Pixels& px) {
    Candidate c;
    c.mode = 5;
    for (int ch = 0; ch < 3; ++ch) {
        c.fits[0].q[0][ch] = kOneColourEnds.q[px[0][ch]][0];
        c.fits[0].q[1][ch] = kOneColourEnds.q[px[0][ch]][1];
    }
    c.fits[1].q[0][3] = c.fits[1].q[1][3] = px[0][3];
    for (int i = 0; i < 16; ++i) {
        c.fits[0].index[i] = 1;
        c.fits[1].index[i] = 0;
    }
    c.error = 0;
    return c;
}

// Least-squares rounds of mode 6 at the Fast level.
constexpr int kFastRefinements = 1;

// The Fast level walks mode 6's end points (WalkTowardLeastSquares) in the
// blocks whose squared error, summed over the pixels and channels, exceeds
// this; a lower bound walks more blocks, for more quality and more time.
constexpr int kFastWalkFrom = 18;

void Keep(Candidate& best, const Candidate& trial) {
    if (trial.error < best.error) best = trial;
}

// How the Wider and Widest levels search. Every candidate is first fitted
// quickly (its axis, rounded end points, indices: the estimate); the best
// `finalists` by that estimate are fitted again with least-squares rounds.
struct ModeSearch {
    int partitions;    // two-subset partitions estimated, nearest to the block's two-cluster split first
    int finalists;     // estimated candidates fitted in full
    int refinements;   // least-squares rounds of a full fit (end points rounded jointly, p-bits chosen)
    int walk;          // passes of the end point walk of the winner (WalkFit)
    bool quickWalk;    // else one pass of steps toward least squares (WalkTowardLeastSquares)
    bool rotations;    // modes 4 and 5 with every rotation for blocks with alpha (else rotation 0)
};

constexpr ModeSearch kWiderSearch{4, 1, 2, 0, true, false};
constexpr ModeSearch kWidestSearch{8, 2, 2, 2, false, true};

// Refits a candidate of modes 0 to 3, 6 or 7 with `refinements` rounds.
Candidate Refit(const Pixels& px, const Candidate& c, bool opaque, int refinements) {
    return TrySharedIndices(px, c.mode, c.partition, opaque, refinements, Rounding::Joint);
}

// Mode 6, the two-subset modes on the nearest partitions and (with alpha)
// modes 4 and 5, estimated; the finalists fitted in full and the winner's
// end points walked.
Candidate SearchModes(const Pixels& px, bool opaque, const ModeSearch& search) {
    constexpr int kMostFinalists = 8;
    Candidate finalists[kMostFinalists];
    int count = 0;
    const int wanted = std::clamp(search.finalists, 1, kMostFinalists);
    // Keeps the `wanted` lowest estimates, lowest first.
    const auto consider = [&](const Candidate& c) {
        if (count == wanted && count > 0 && c.error >= finalists[count - 1].error) return;
        int at = count < wanted ? count++ : count - 1;
        while (at > 0 && finalists[at - 1].error > c.error) {
            finalists[at] = finalists[at - 1];
            --at;
        }
        finalists[at] = c;
    };
    constexpr Rounding kEstimate = Rounding::Estimate;
    consider(TrySharedIndices(px, 6, 0, opaque, 0, kEstimate));
    int partitions[64];
    const int found = ClosestPartitions(px, opaque ? 3 : 4, partitions, search.partitions);
    for (int k = 0; k < found; ++k) {
        if (opaque) {
            // Mode 1 stands for mode 3 as well, which its finalists also try.
            consider(TrySharedIndices(px, 1, partitions[k], true, 0, kEstimate));
        } else {
            consider(TrySharedIndices(px, 7, partitions[k], false, 0, kEstimate));
        }
    }
    Candidate best;
    for (int k = 0; k < count; ++k) {
        Keep(best, Refit(px, finalists[k], opaque, search.refinements));
        if (finalists[k].mode == 1) {
            Candidate three = finalists[k];
            three.mode = 3;
            Keep(best, Refit(px, three, opaque, search.refinements));
        }
    }
    if (best.error > 0 && (search.walk > 0 || search.quickWalk))
        WalkCandidate(px, best, opaque, search.walk, search.walk == 0);
    // Modes 4 and 5 give alpha (or, rotated, a colour channel) its own
    // indices.
    if (!opaque) {
        const int rotations = search.rotations ? 4 : 1;
        for (int rotation = 0; rotation < rotations; ++rotation) {
            Keep(best, TrySeparateAlpha(px, 5, rotation, 0, search.refinements));
            Keep(best, TrySeparateAlpha(px, 4, rotation, 0, search.refinements));
            Keep(best, TrySeparateAlpha(px, 4, rotation, 1, search.refinements));
        }
    }
    return best;
}

}  // namespace

void EncodeBc7Rgba8(std::uint8_t* block, const std::uint8_t* rgba, const Bc7EncodeSettings& settings) {
    Pixels px;
    bool opaque = true;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) px[i][c] = rgba[4 * i + c];
        opaque = opaque && rgba[4 * i + 3] == 255;
    }
    bool flat = true;
    for (int i = 1; i < 16 && flat; ++i)
        flat = px[i][0] == px[0][0] && px[i][1] == px[0][1] && px[i][2] == px[0][2] && px[i][3] == px[0][3];
    if (flat) {
        Pack(block, OneColour(px));
        return;
    }
    using Level = Bc7EncodeSettings::Level;
    if (settings.level == Level::Wider || settings.level == Level::Widest) {
        Pack(block, SearchModes(px, opaque, settings.level == Level::Widest ? kWidestSearch : kWiderSearch));
        return;
    }
    // Quality also tries the two-subset modes of the nearest partition; Fast
    // keeps to mode 6.
    const bool quality = settings.level == Level::Quality;
    const int refinements = 2;
    const Candidate six = settings.level == Level::Fast
                              ? TrySharedIndices(px, 6, 0, opaque, kFastRefinements, Rounding::Joint)
                              : TrySharedIndices(px, 6, 0, opaque, refinements);
    Candidate best = six;
    if (quality && best.error > 0) {
        int partitions[1];
        const int found = ClosestPartitions(px, opaque ? 3 : 4, partitions, 1);
        if (opaque) {
            for (int k = 0; k < found; ++k) {
                Keep(best, TrySharedIndices(px, 1, partitions[k], true, refinements));
                Keep(best, TrySharedIndices(px, 3, partitions[k], true, refinements));
            }
        } else {
            for (int rotation = 0; rotation < 4; ++rotation) {
                Keep(best, TrySeparateAlpha(px, 5, rotation, 0, refinements));
                Keep(best, TrySeparateAlpha(px, 4, rotation, 0, refinements));
                Keep(best, TrySeparateAlpha(px, 4, rotation, 1, refinements));
            }
            for (int k = 0; k < found; ++k) Keep(best, TrySharedIndices(px, 7, partitions[k], false, refinements));
        }
    }
    if (settings.level == Level::Fast && best.error > kFastWalkFrom) {
        const bool keepOpaque = opaque;  // mode 6 stores alpha: an opaque block holds its p-bits at 1
        const FitLayout layout{0, keepOpaque ? 3 : 4, 7, PBits::PerEnd, 4, keepOpaque};
        WalkTowardLeastSquares(px, kAll, 16, layout, best.fits[0]);
        best.error = best.fits[0].error;
    }
    Pack(block, best);
}

HRESULT EncodeBc7Block(std::uint8_t* block, const FloatPixel* pixels, const Bc7EncodeSettings& settings) {
    std::uint8_t rgba[64];
    for (int i = 0; i < 16; ++i) {
        const float v[4] = {pixels[i].r, pixels[i].g, pixels[i].b, pixels[i].a};
        for (int c = 0; c < 4; ++c) {
            const float x = v[c] >= 0.0f ? (v[c] <= 1.0f ? v[c] : 1.0f) : 0.0f;  // NaN reads 0
            rgba[4 * i + c] = static_cast<std::uint8_t>(x * 255.0f + 0.5f);
        }
    }
    EncodeBc7Rgba8(block, rgba, settings);
    return S_OK;
}

Bc7EncodeSettings Bc7SettingsFor(BlockQuality quality) {
    Bc7EncodeSettings settings;
    settings.level = quality == BlockQuality::Best     ? Bc7EncodeSettings::Level::Widest
                     : quality == BlockQuality::Normal ? Bc7EncodeSettings::Level::Wider
                                                       : Bc7EncodeSettings::Level::Quality;
    return settings;
}

HRESULT EncodeBc7Block(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality quality) {
    return EncodeBc7Block(block, pixels, Bc7SettingsFor(quality));
}

}  // namespace qv::detail

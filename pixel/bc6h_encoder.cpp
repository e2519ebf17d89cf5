// BC6H encoding by a search over modes and shapes.
//
// Each candidate (a mode, and for two subsets a shape) starts from a line
// fit of each subset's pixels in the interpolation domain, its end points
// rounded to the mode's precision and its differences held to their widths;
// every pixel then takes the nearest of its subset's decoded colours, and
// the candidate's error is measured exactly as the decoder will give it back.
// Least-squares rounds refit the end points to the chosen indices, and a walk
// moves single stored end point values a step at a time while that helps.
// Which candidates are tried is chosen by estimates: a shape by the error of
// its subsets' line fits, a mode by how far its stored end points must sit
// from that fit.
//
// Floats are used only where the same operations run in every build (the
// nearest-colour search has an SSE2 and a portable form doing the same
// arithmetic in the same order), so blocks do not depend on the processor.
#include "pixel/bc6h_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixel/bc6h_blocks.h"
#include "pixel/bc_blocks.h"
#include "pixel/bc_partitions.h"

namespace qv::detail {
namespace {

constexpr int kFirstOneSubsetMode = 10;
constexpr unsigned kShapeCount = 32;
constexpr std::uint64_t kNoError = std::numeric_limits<std::uint64_t>::max();

const std::array<Bc6hModeShape, kBc6hModeCount>& ModeShapes() {
    static const std::array<Bc6hModeShape, kBc6hModeCount> shapes = [] {
        std::array<Bc6hModeShape, kBc6hModeCount> out{};
        for (int m = 0; m < kBc6hModeCount; ++m) out[static_cast<std::size_t>(m)] = Bc6hModeShapeOf(m);
        return out;
    }();
    return shapes;
}

// The half float nearest to x, limited to the largest finite half; not a
// number gives 0.
std::uint16_t HalfBits(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const float a = std::fabs(x);
    if (!(a == a)) return 0;
    if (a >= 65504.0f) return static_cast<std::uint16_t>(sign | 0x7BFF);
    if (a < 6.103515625e-05f) {  // a subnormal half: steps of 2^-24
        const int m = static_cast<int>(a * 16777216.0f + 0.5f);
        return static_cast<std::uint16_t>(sign | m);
    }
    std::memcpy(&bits, &a, sizeof bits);
    const std::uint32_t exponent = (bits >> 23) - 127 + 15;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    std::uint32_t h = exponent << 10 | mantissa >> 13;
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u) != 0)) ++h;  // to nearest, ties to even
    return static_cast<std::uint16_t>(sign | (h > 0x7BFFu ? 0x7BFFu : h));
}

// A half's bits as a signed number whose order is the value's.
inline std::int32_t Ordinal(std::uint16_t h) {
    const std::int32_t magnitude = h & 0x7FFF;
    return (h & 0x8000) != 0 ? -magnitude : magnitude;
}

// The ordinal an interpolated value finishes as (the decoder's scaling).
inline std::int32_t Finish(std::int32_t v, bool isSigned) {
    if (!isSigned) return (v * 31) >> 6;
    return v < 0 ? -(((-v) * 31) >> 5) : (v * 31) >> 5;
}

struct BlockInput {
    bool isSigned = false;
    std::int32_t ordinal[16][3];
    alignas(16) float plane[3][16];  // the same as floats, channel by channel, for the nearest-colour search
    float target[16][3];             // the middle of the interpolation-domain values that finish as the ordinal
    // Each pixel's target less the block's mean, and its products (rr rg rb
    // gg gb bb), for the shapes' estimates.
    float centred[16][3];
    float products[16][6];
    float total[9];  // the sums of centred and products over the block
};

BlockInput PrepareInput(const FloatPixel* pixels, bool isSigned) {
    BlockInput in;
    in.isSigned = isSigned;
    for (int i = 0; i < 16; ++i) {
        const float rgb[3] = {pixels[i].r, pixels[i].g, pixels[i].b};
        for (int c = 0; c < 3; ++c) {
            std::int32_t o = Ordinal(HalfBits(rgb[c]));
            if (!isSigned && o < 0) o = 0;
            in.ordinal[i][c] = o;
            in.plane[c][i] = static_cast<float>(o);
            if (!isSigned) {
                in.target[i][c] = (static_cast<float>(o) + 0.5f) * (64.0f / 31.0f);
            } else {
                const float m = o == 0 ? 0.0f : (static_cast<float>(o < 0 ? -o : o) + 0.5f) * (32.0f / 31.0f);
                in.target[i][c] = o < 0 ? -m : m;
            }
        }
    }
    return in;
}

// The centred targets and their products, for the shapes' estimates.
void AddMoments(BlockInput& in) {
    float mean[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) mean[c] += in.target[i][c];
    for (float& m : mean) m *= 1.0f / 16.0f;
    for (float& t : in.total) t = 0.0f;
    for (int i = 0; i < 16; ++i) {
        float* d = in.centred[i];
        for (int c = 0; c < 3; ++c) d[c] = in.target[i][c] - mean[c];
        float* p = in.products[i];
        p[0] = d[0] * d[0], p[1] = d[0] * d[1], p[2] = d[0] * d[2];
        p[3] = d[1] * d[1], p[4] = d[1] * d[2], p[5] = d[2] * d[2];
        for (int k = 0; k < 3; ++k) in.total[k] += d[k];
        for (int k = 0; k < 6; ++k) in.total[3 + k] += p[k];
    }
}

struct ValueRange {
    std::int32_t lo, hi;
};

// The values a mode's end points can hold. Signed ones stop one short of the
// most negative number, which would widen past the largest half.
inline ValueRange RangeOf(unsigned bits, bool isSigned) {
    if (!isSigned) return {0, static_cast<std::int32_t>((1u << bits) - 1)};
    const std::int32_t h = static_cast<std::int32_t>((1u << (bits - 1)) - 1);
    return {-h, h};
}

// The stored value of `bits` bits whose widening lies nearest to v.
std::int32_t Quantize(float v, unsigned bits, bool isSigned) {
    const ValueRange range = RangeOf(bits, isSigned);
    const float scale = isSigned ? static_cast<float>(1u << (bits - 1)) / 32768.0f
                                 : static_cast<float>(1u << bits) / 65536.0f;
    const float scaled = std::clamp(v * scale, static_cast<float>(range.lo), static_cast<float>(range.hi));
    const std::int32_t guess = static_cast<std::int32_t>(std::floor(scaled));
    std::int32_t best = std::clamp(guess, range.lo, range.hi);
    float bestDistance = std::fabs(static_cast<float>(WidenBc6hEndpoint(best, bits, isSigned)) - v);
    for (std::int32_t q = guess - 1; q <= guess + 1; q += 2) {
        if (q < range.lo || q > range.hi) continue;
        const float distance = std::fabs(static_cast<float>(WidenBc6hEndpoint(q, bits, isSigned)) - v);
        if (distance < bestDistance) bestDistance = distance, best = q;
    }
    return best;
}

// A trial block: the stored end points as values (differences resolved), the
// indices and the measured error.
struct Candidate {
    int mode = 0;
    unsigned shape = 0;
    std::int32_t q[4][3] = {};
    float ideal[4][3] = {};  // the unrounded end points `q` was rounded from
    std::uint8_t index[16] = {};
    std::uint64_t error = kNoError;
};

// Holds the end points to what the mode can store: each in range, and in a
// transformed mode each difference from the first within its width.
void Legalize(Candidate& c, bool isSigned) {
    const Bc6hModeShape& m = ModeShapes()[static_cast<std::size_t>(c.mode)];
    const ValueRange range = RangeOf(m.endpointBits, isSigned);
    const unsigned points = 2u * m.subsets;
    for (unsigned p = 0; p < points; ++p)
        for (int ch = 0; ch < 3; ++ch) c.q[p][ch] = std::clamp(c.q[p][ch], range.lo, range.hi);
    if (!m.transformed) return;
    for (unsigned p = 1; p < points; ++p)
        for (int ch = 0; ch < 3; ++ch) {
            const std::int32_t half = 1 << (m.deltaBits[ch] - 1);
            c.q[p][ch] = std::clamp(c.q[p][ch], c.q[0][ch] - half, c.q[0][ch] + half - 1);
        }
}

// The decoded colours of one subset: finished ordinals per channel, as
// integers for the error and floats for the search.
struct Palette {
    alignas(16) float f[3][16];
    std::int32_t v[3][16];
    unsigned entries;
};

void BuildPalette(Palette& pal, const std::int32_t* q0, const std::int32_t* q1, unsigned bits, bool isSigned,
                  unsigned entries) {
    const std::uint8_t* weights = entries == 8 ? kWeights3 : kWeights4;
    pal.entries = entries;
    for (int c = 0; c < 3; ++c) {
        const std::int32_t e0 = WidenBc6hEndpoint(q0[c], bits, isSigned);
        const std::int32_t e1 = WidenBc6hEndpoint(q1[c], bits, isSigned);
        for (unsigned k = 0; k < entries; ++k) {
            const std::int32_t v = Finish(e0 + ((static_cast<std::int32_t>(weights[k]) * (e1 - e0) + 32) >> 6), isSigned);
            pal.v[c][k] = v;
            pal.f[c][k] = static_cast<float>(v);
        }
    }
}

// The nearest of the first `count` colours to pixel i, the lowest index
// among equals. Every search here computes (dr dr + dg dg) + db db in
// floats, in that order, so all give the same indices.
unsigned NearestEntry(const BlockInput& in, const Palette& pal, unsigned i, unsigned count) {
    unsigned best = 0;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (unsigned k = 0; k < count; ++k) {
        const float dr = pal.f[0][k] - in.plane[0][i], dg = pal.f[1][k] - in.plane[1][i],
                    db = pal.f[2][k] - in.plane[2][i];
        const float rr = dr * dr, gg = dg * dg, bb = db * db;
        const float distance = (rr + gg) + bb;
        if (distance < bestDistance) bestDistance = distance, best = k;
    }
    return best;
}

// Every pixel's nearest colour of its subset's palette.
[[maybe_unused]] void NearestIndicesPortable(const BlockInput& in, const Palette* pal, const PartitionShape& shape,
                                             std::uint8_t* index) {
    for (unsigned i = 0; i < 16; ++i) {
        const Palette& p = pal[shape.subset[i]];
        index[i] = static_cast<std::uint8_t>(NearestEntry(in, p, i, p.entries));
    }
}

#if defined(__SSE2__)
// The same in four lanes of four pixels, all sixteen pixels taken together
// so that the four chains of comparisons overlap: each lane walks its
// subset's colours in order and keeps the first nearest, as the portable
// form does.
void NearestIndicesSse2(const BlockInput& in, const Palette* pal, unsigned subsets, const PartitionShape& shape,
                        std::uint8_t* index) {
    __m128 r[4], g[4], b[4], bestDistance[4];
    __m128i bestIndex[4];
    for (unsigned q = 0; q < 4; ++q) {
        r[q] = _mm_load_ps(in.plane[0] + 4 * q);
        g[q] = _mm_load_ps(in.plane[1] + 4 * q);
        b[q] = _mm_load_ps(in.plane[2] + 4 * q);
        bestDistance[q] = _mm_set1_ps(std::numeric_limits<float>::infinity());
        bestIndex[q] = _mm_setzero_si128();
    }
    for (unsigned s = 0; s < subsets; ++s) {
        __m128i lanes[4];
        for (unsigned q = 0; q < 4; ++q) {
            const std::uint8_t* sub = shape.subset + 4 * q;
            lanes[q] = subsets == 1 ? _mm_set1_epi32(-1)
                                    : _mm_setr_epi32(-(sub[0] == s), -(sub[1] == s), -(sub[2] == s), -(sub[3] == s));
        }
        const Palette& p = pal[s];
        for (unsigned k = 0; k < p.entries; ++k) {
            const __m128 pr = _mm_set1_ps(p.f[0][k]), pg = _mm_set1_ps(p.f[1][k]), pb = _mm_set1_ps(p.f[2][k]);
            const __m128i kk = _mm_set1_epi32(static_cast<int>(k));
            for (unsigned q = 0; q < 4; ++q) {
                const __m128 dr = _mm_sub_ps(pr, r[q]), dg = _mm_sub_ps(pg, g[q]), db = _mm_sub_ps(pb, b[q]);
                const __m128 distance =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
                const __m128i closer =
                    _mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(distance, bestDistance[q])), lanes[q]);
                const __m128 closerF = _mm_castsi128_ps(closer);
                bestDistance[q] = _mm_or_ps(_mm_and_ps(closerF, distance), _mm_andnot_ps(closerF, bestDistance[q]));
                bestIndex[q] = _mm_or_si128(_mm_and_si128(closer, kk), _mm_andnot_si128(closer, bestIndex[q]));
            }
        }
    }
    // Indices below 16: pack the 32-bit lanes down to bytes.
    const __m128i low = _mm_packs_epi32(bestIndex[0], bestIndex[1]);
    const __m128i high = _mm_packs_epi32(bestIndex[2], bestIndex[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index), _mm_packus_epi16(low, high));
}
#endif

void NearestIndices(const BlockInput& in, const Palette* pal, unsigned subsets, const PartitionShape& shape,
                    std::uint8_t* index) {
#if defined(__SSE2__)
    NearestIndicesSse2(in, pal, subsets, shape, index);
#else
    (void)subsets;
    NearestIndicesPortable(in, pal, shape, index);
#endif
}

inline const PartitionShape& ShapeOf(const Candidate& c) {
    return kPartitionShapes[ModeShapes()[static_cast<std::size_t>(c.mode)].subsets - 1u][c.shape];
}

// Legalizes the end points, picks every pixel's index and measures the error.
// An anchor pixel takes the nearest colour of its subset's lower half; the
// result has bit s set when subset s's anchor would rather have had one of
// the upper half (its end points the other way round would serve better).
unsigned Evaluate(const BlockInput& in, Candidate& c) {
    Legalize(c, in.isSigned);
    const Bc6hModeShape& m = ModeShapes()[static_cast<std::size_t>(c.mode)];
    const unsigned entries = m.subsets == 2 ? 8 : 16;
    Palette pal[2];
    for (unsigned s = 0; s < m.subsets; ++s)
        BuildPalette(pal[s], c.q[2 * s], c.q[2 * s + 1], m.endpointBits, in.isSigned, entries);
    const PartitionShape& shape = ShapeOf(c);
    NearestIndices(in, pal, m.subsets, shape, c.index);
    unsigned flipped = 0;
    const unsigned anchors[2] = {0, m.subsets == 2 ? shape.anchor[1] : 0u};
    for (unsigned s = 0; s < m.subsets; ++s) {
        const unsigned i = anchors[s];
        if (c.index[i] >= entries / 2) {
            flipped |= 1u << s;
            c.index[i] = static_cast<std::uint8_t>(NearestEntry(in, pal[s], i, entries / 2));
        }
    }
    std::uint64_t error = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const Palette& p = pal[shape.subset[i]];
        for (int ch = 0; ch < 3; ++ch) {
            const std::int64_t d = p.v[ch][c.index[i]] - in.ordinal[i][ch];
            error += static_cast<std::uint64_t>(d * d);
        }
    }
    c.error = error;
    return flipped;
}

// Evaluates `c`, and where an anchor wanted the other half, the same end
// points the other way round too; `c` ends as the better.
void EvaluateBothWays(const BlockInput& in, Candidate& c) {
    const unsigned flipped = Evaluate(in, c);
    if (flipped == 0) return;
    Candidate other = c;
    for (unsigned s = 0; s < 2; ++s)
        if ((flipped >> s & 1) != 0)
            for (int ch = 0; ch < 3; ++ch) std::swap(other.q[2 * s][ch], other.q[2 * s + 1][ch]);
    Evaluate(in, other);
    if (other.error < c.error) c = other;
}

// A line fit of the pixels of one subset: its end points (the extremes of
// the pixels' projections on the principal axis, the anchor's end first) and
// the error estimate of the line with `steps` colours on it.
struct LineFit {
    float end[2][3];
    float estimate;
    unsigned count;
    float along[16];  // where each of the subset's pixels projects, 0 at end[0] and 1 at end[1]
};

LineFit FitLine(const BlockInput& in, const PartitionShape& shape, unsigned subset, unsigned anchor, unsigned steps) {
    LineFit fit{};
    float mean[3] = {0, 0, 0};
    unsigned n = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (shape.subset[i] != subset) continue;
        for (int c = 0; c < 3; ++c) mean[c] += in.target[i][c];
        ++n;
    }
    fit.count = n;
    const float inv = 1.0f / static_cast<float>(n);
    for (float& v : mean) v *= inv;
    float cov[6] = {0, 0, 0, 0, 0, 0};  // rr rg rb gg gb bb
    for (unsigned i = 0; i < 16; ++i) {
        if (shape.subset[i] != subset) continue;
        const float d[3] = {in.target[i][0] - mean[0], in.target[i][1] - mean[1], in.target[i][2] - mean[2]};
        cov[0] += d[0] * d[0], cov[1] += d[0] * d[1], cov[2] += d[0] * d[2];
        cov[3] += d[1] * d[1], cov[4] += d[1] * d[2], cov[5] += d[2] * d[2];
    }
    const float trace = cov[0] + cov[3] + cov[5];
    // The principal axis by power iteration from the widest channel's column.
    float axis[3];
    if (cov[0] >= cov[3] && cov[0] >= cov[5]) {
        axis[0] = cov[0], axis[1] = cov[1], axis[2] = cov[2];
    } else if (cov[3] >= cov[5]) {
        axis[0] = cov[1], axis[1] = cov[3], axis[2] = cov[4];
    } else {
        axis[0] = cov[2], axis[1] = cov[4], axis[2] = cov[5];
    }
    for (int iteration = 0; iteration < 4; ++iteration) {
        const float x = cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2];
        const float y = cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2];
        const float z = cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2];
        const float largest = std::max(std::fabs(x), std::max(std::fabs(y), std::fabs(z)));
        if (!(largest > 0.0f)) break;
        axis[0] = x / largest, axis[1] = y / largest, axis[2] = z / largest;
    }
    const float length2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    if (!(length2 > 0.0f)) {  // one colour
        for (int c = 0; c < 3; ++c) fit.end[0][c] = fit.end[1][c] = mean[c];
        for (float& t : fit.along) t = 0.0f;
        fit.estimate = 0.0f;
        return fit;
    }
    const float norm = 1.0f / std::sqrt(length2);
    for (float& v : axis) v *= norm;
    float lo = 0.0f, hi = 0.0f, along2 = 0.0f;
    float anchorT = 0.0f;
    for (unsigned i = 0; i < 16; ++i) {
        if (shape.subset[i] != subset) continue;
        const float t = (in.target[i][0] - mean[0]) * axis[0] + (in.target[i][1] - mean[1]) * axis[1] +
                        (in.target[i][2] - mean[2]) * axis[2];
        lo = std::min(lo, t), hi = std::max(hi, t);
        along2 += t * t;
        fit.along[i] = t;
        if (i == anchor) anchorT = t;
    }
    // The anchor's index must lie in the lower half: its end comes first.
    if (anchorT - lo > hi - anchorT) std::swap(lo, hi);
    const float toUnit = hi != lo ? 1.0f / (hi - lo) : 0.0f;
    for (unsigned i = 0; i < 16; ++i)
        if (shape.subset[i] == subset) fit.along[i] = (fit.along[i] - lo) * toUnit;
    for (int c = 0; c < 3; ++c) {
        fit.end[0][c] = mean[c] + lo * axis[c];
        fit.end[1][c] = mean[c] + hi * axis[c];
    }
    const float span = (hi - lo) / static_cast<float>(steps - 1);
    fit.estimate = std::max(trace - along2, 0.0f) + static_cast<float>(n) * span * span / 12.0f;
    return fit;
}

// The error estimate of a subset from its moments (the sums of its centred
// targets and their products): what its principal axis leaves, and the
// spacing of 8 colours spread evenly along that axis.
float MomentEstimate(const float* sums, unsigned n) {
    if (n == 0) return 0.0f;
    const float inv = 1.0f / static_cast<float>(n);
    const float cov[6] = {sums[3] - sums[0] * sums[0] * inv, sums[4] - sums[0] * sums[1] * inv,
                          sums[5] - sums[0] * sums[2] * inv, sums[6] - sums[1] * sums[1] * inv,
                          sums[7] - sums[1] * sums[2] * inv, sums[8] - sums[2] * sums[2] * inv};
    const float trace = cov[0] + cov[3] + cov[5];
    float axis[3];
    if (cov[0] >= cov[3] && cov[0] >= cov[5]) {
        axis[0] = cov[0], axis[1] = cov[1], axis[2] = cov[2];
    } else if (cov[3] >= cov[5]) {
        axis[0] = cov[1], axis[1] = cov[3], axis[2] = cov[4];
    } else {
        axis[0] = cov[2], axis[1] = cov[4], axis[2] = cov[5];
    }
    for (int iteration = 0; iteration < 3; ++iteration) {
        const float x = cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2];
        const float y = cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2];
        const float z = cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2];
        const float largest = std::max(std::fabs(x), std::max(std::fabs(y), std::fabs(z)));
        if (!(largest > 0.0f)) return std::max(trace, 0.0f);
        axis[0] = x / largest, axis[1] = y / largest, axis[2] = z / largest;
    }
    const float x = cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2];
    const float y = cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2];
    const float z = cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2];
    const float lambda = (axis[0] * x + axis[1] * y + axis[2] * z) /
                         (axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    return std::max(trace - lambda, 0.0f) + lambda / 49.0f;
}

// The estimate of a two-subset shape: both subsets' moment estimates.
float ShapeEstimate(const BlockInput& in, unsigned shape) {
    const std::uint16_t mask = kTwoSubsetMasks[shape];
    float ones[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (unsigned i = 0; i < 16; ++i) {
        if ((mask >> i & 1) == 0) continue;
        for (int k = 0; k < 3; ++k) ones[k] += in.centred[i][k];
        for (int k = 0; k < 6; ++k) ones[3 + k] += in.products[i][k];
    }
    float zeros[9];
    for (int k = 0; k < 9; ++k) zeros[k] = in.total[k] - ones[k];
    const unsigned n1 = static_cast<unsigned>(std::popcount(mask));
    return MomentEstimate(zeros, 16 - n1) + MomentEstimate(ones, n1);
}

// How much worse than its line fit a mode is expected to be: the rounding
// of its end points to their steps, felt by every pixel, and how far its
// differences fall short of reaching the fitted end points, felt by the
// pixels near those ends.
float ModeEstimate(const LineFit* fits, unsigned subsets, int mode, bool isSigned) {
    const Bc6hModeShape& m = ModeShapes()[static_cast<std::size_t>(mode)];
    const float step = isSigned ? 32768.0f / static_cast<float>(1u << (m.endpointBits - 1))
                                : 65536.0f / static_cast<float>(1u << m.endpointBits);
    float estimate = 0.0f;
    for (unsigned s = 0; s < subsets; ++s)
        estimate += fits[s].estimate + static_cast<float>(fits[s].count) * step * step * (3.0f / 12.0f) * (2.0f / 3.0f);
    if (!m.transformed) return estimate;
    for (unsigned p = 1; p < 2 * subsets; ++p) {
        const LineFit& fit = fits[p / 2];
        for (int c = 0; c < 3; ++c) {
            const float reach = static_cast<float>((1 << (m.deltaBits[c] - 1)) - 1) * step;
            const float over = std::fabs(fit.end[p % 2][c] - fits[0].end[0][c]) - reach;
            if (over > 0.0f) estimate += static_cast<float>(fit.count) * over * over / 3.0f;
        }
    }
    return estimate;
}

// Least-squares end points for the candidate's indices, rounded to its mode.
// A subset whose pixels all share one index keeps its end points.
void Refit(const BlockInput& in, Candidate& c) {
    const Bc6hModeShape& m = ModeShapes()[static_cast<std::size_t>(c.mode)];
    const unsigned entries = m.subsets == 2 ? 8 : 16;
    const std::uint8_t* weights = entries == 8 ? kWeights3 : kWeights4;
    const PartitionShape& shape = ShapeOf(c);
    for (unsigned s = 0; s < m.subsets; ++s) {
        float aa = 0, ab = 0, bb = 0, ax[3] = {0, 0, 0}, bx[3] = {0, 0, 0};
        for (unsigned i = 0; i < 16; ++i) {
            if (shape.subset[i] != s) continue;
            const float b = static_cast<float>(weights[c.index[i]]) / 64.0f, a = 1.0f - b;
            aa += a * a, ab += a * b, bb += b * b;
            for (int ch = 0; ch < 3; ++ch) ax[ch] += a * in.target[i][ch], bx[ch] += b * in.target[i][ch];
        }
        const float det = aa * bb - ab * ab;
        if (!(det > 1e-6f * (aa + bb) * (aa + bb))) continue;
        for (int ch = 0; ch < 3; ++ch) {
            const float e0 = (bb * ax[ch] - ab * bx[ch]) / det;
            const float e1 = (aa * bx[ch] - ab * ax[ch]) / det;
            c.q[2 * s][ch] = Quantize(e0, m.endpointBits, in.isSigned);
            c.q[2 * s + 1][ch] = Quantize(e1, m.endpointBits, in.isSigned);
            c.ideal[2 * s][ch] = e0;
            c.ideal[2 * s + 1][ch] = e1;
        }
    }
}

// One candidate from line fits, refitted up to `rounds` times while that helps.
Candidate FitCandidate(const BlockInput& in, int mode, unsigned shape, const LineFit* fits, unsigned rounds) {
    Candidate c;
    c.mode = mode;
    c.shape = shape;
    const Bc6hModeShape& m = ModeShapes()[static_cast<std::size_t>(mode)];
    for (unsigned s = 0; s < m.subsets; ++s)
        for (unsigned k = 0; k < 2; ++k)
            for (int ch = 0; ch < 3; ++ch) {
                c.q[2 * s + k][ch] = Quantize(fits[s].end[k][ch], m.endpointBits, in.isSigned);
                c.ideal[2 * s + k][ch] = fits[s].end[k][ch];
            }
    // The first round takes its indices from where the pixels project on the
    // line, which costs no measurement.
    const float last = m.subsets == 2 ? 7.0f : 15.0f;
    const PartitionShape& partition = ShapeOf(c);
    for (unsigned i = 0; i < 16; ++i)
        c.index[i] = static_cast<std::uint8_t>(fits[partition.subset[i]].along[i] * last + 0.5f);
    Refit(in, c);
    EvaluateBothWays(in, c);
    for (unsigned r = 1; r < rounds && c.error > 0; ++r) {
        Candidate next = c;
        Refit(in, next);
        EvaluateBothWays(in, next);
        if (next.error >= c.error) break;
        c = next;
    }
    return c;
}

// Moves single stored values a step while the error falls: first `nudges`
// passes that try one step each, toward the unrounded value it was rounded
// from (when that lies more than a quarter step away), then at most
// `passes` passes that try a step up and down.
void Walk(const BlockInput& in, Candidate& c, unsigned nudges, unsigned passes) {
    const Bc6hModeShape& m = ModeShapes()[static_cast<std::size_t>(c.mode)];
    const unsigned points = 2u * m.subsets;
    for (unsigned pass = 0; pass < nudges && c.error > 0; ++pass) {
        bool improved = false;
        for (unsigned p = 0; p < points; ++p)
            for (int ch = 0; ch < 3; ++ch) {
                // A value rounded from within a quarter step of it stays.
                const float here = static_cast<float>(WidenBc6hEndpoint(c.q[p][ch], m.endpointBits, in.isSigned));
                const int step = c.ideal[p][ch] > here ? 1 : -1;
                const float there = static_cast<float>(WidenBc6hEndpoint(c.q[p][ch] + step, m.endpointBits, in.isSigned));
                if (4.0f * std::fabs(c.ideal[p][ch] - here) < std::fabs(there - here)) continue;
                Candidate trial = c;
                trial.q[p][ch] += step;
                EvaluateBothWays(in, trial);
                if (trial.error < c.error) c = trial, improved = true;
            }
        if (!improved) break;
    }
    for (unsigned pass = 0; pass < passes && c.error > 0; ++pass) {
        bool improved = false;
        for (unsigned p = 0; p < points; ++p)
            for (int ch = 0; ch < 3; ++ch)
                for (int step = -1; step <= 1; step += 2) {
                    Candidate trial = c;
                    trial.q[p][ch] += step;
                    EvaluateBothWays(in, trial);
                    if (trial.error < c.error) c = trial, improved = true;
                }
        if (!improved) break;
    }
}

// Orders `items` by their estimates, smallest first, equals kept in order
// (short lists: no allocation, unlike std::stable_sort).
template <typename T>
void SortByEstimate(T* items, unsigned count, const float* estimates) {
    for (unsigned i = 1; i < count; ++i) {
        const T item = items[i];
        unsigned j = i;
        while (j > 0 && estimates[item] < estimates[items[j - 1]]) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
}

// The modes of `subsets` subsets ordered by estimate, best first.
unsigned RankModes(const LineFit* fits, unsigned subsets, bool isSigned, int* order) {
    const int first = subsets == 2 ? 0 : kFirstOneSubsetMode;
    const int last = subsets == 2 ? kFirstOneSubsetMode : kBc6hModeCount;
    float estimates[kBc6hModeCount];
    unsigned count = 0;
    for (int m = first; m < last; ++m) {
        estimates[m] = ModeEstimate(fits, subsets, m, isSigned);
        order[count++] = m;
    }
    SortByEstimate(order, count, estimates);
    return count;
}

struct Shortlist {
    static constexpr unsigned kSize = 4;
    Candidate best[kSize];
    unsigned count = 0;

    void Offer(const Candidate& c) {
        unsigned at = count < kSize ? count : kSize;
        while (at > 0 && c.error < best[at - 1].error) {
            if (at < kSize) best[at] = best[at - 1];
            --at;
        }
        if (at < kSize) {
            best[at] = c;
            if (count < kSize) ++count;
        }
    }
};

}  // namespace

Bc6hSearch Bc6hSearchFor(BlockQuality quality) {
    Bc6hSearch search;
    switch (quality) {
    case BlockQuality::Fast:
        break;
    case BlockQuality::Normal:
        search.shapes = 1;
        search.twoSubsetModes = 2;
        search.oneSubsetModes = 1;
        search.refits = 2;
        search.walkedCandidates = 1;
        search.nudges = 2;
        break;
    case BlockQuality::Best:
        search.shapes = 8;
        search.twoSubsetModes = 2;
        search.oneSubsetModes = 4;
        search.refits = 3;
        search.walkedCandidates = 4;
        search.nudges = 8;
        search.walkPasses = 16;
        break;
    }
    return search;
}

Bc6hSearch Bc6hExhaustiveSearch() {
    Bc6hSearch search;
    search.shapes = kShapeCount;
    search.twoSubsetModes = kFirstOneSubsetMode;
    search.oneSubsetModes = kBc6hModeCount - kFirstOneSubsetMode;
    search.refits = 8;
    search.walkedCandidates = 255;
    search.nudges = 4;
    search.walkPasses = 64;
    search.exhaustive = true;
    return search;
}

Bc6hEncodeResult EncodeBc6h(std::uint8_t* block, const FloatPixel* pixels, bool isSigned, const Bc6hSearch& search) {
    BlockInput in = PrepareInput(pixels, isSigned);
    Shortlist shortlist;
    Candidate winner;
    const auto consider = [&](Candidate& c) {
        if (search.exhaustive) Walk(in, c, search.nudges, search.walkPasses);
        if (c.error < winner.error) winner = c;
        shortlist.Offer(c);
    };
    int order[kBc6hModeCount];

    // One subset.
    const PartitionShape& whole = kPartitionShapes[0][0];
    const LineFit one = FitLine(in, whole, 0, 0, 16);
    if (search.onlyMode >= kFirstOneSubsetMode) {
        Candidate c = FitCandidate(in, search.onlyMode, 0, &one, search.refits);
        consider(c);
    } else if (search.onlyMode < 0) {
        const unsigned oneModes = RankModes(&one, 1, isSigned, order);
        for (unsigned k = 0; k < std::min<unsigned>(oneModes, std::max<unsigned>(search.oneSubsetModes, 1)); ++k) {
            Candidate c = FitCandidate(in, order[k], 0, &one, search.refits);
            consider(c);
        }
    }

    // Two subsets: the shapes by their line fits' estimates.
    const bool forcedTwo = search.onlyMode >= 0 && search.onlyMode < kFirstOneSubsetMode;
    if ((search.shapes > 0 && search.onlyMode < 0 && winner.error > 0) || forcedTwo) {
        AddMoments(in);
        float estimates[kShapeCount];
        unsigned shapes[kShapeCount];
        unsigned shapeCount = 0;
        for (unsigned p = 0; p < kShapeCount; ++p) {
            if (search.onlyShape >= 0 && p != static_cast<unsigned>(search.onlyShape)) continue;
            estimates[p] = ShapeEstimate(in, p);
            shapes[shapeCount++] = p;
        }
        SortByEstimate(shapes, shapeCount, estimates);
        const unsigned kept = forcedTwo ? shapeCount : std::min<unsigned>(search.shapes, shapeCount);
        for (unsigned k = 0; k < kept; ++k) {
            const unsigned p = shapes[k];
            const PartitionShape& shape = kPartitionShapes[1][p];
            const LineFit fits[2] = {FitLine(in, shape, 0, 0, 8), FitLine(in, shape, 1, shape.anchor[1], 8)};
            if (forcedTwo) {
                Candidate c = FitCandidate(in, search.onlyMode, p, fits, search.refits);
                consider(c);
                continue;
            }
            const unsigned modes = RankModes(fits, 2, isSigned, order);
            for (unsigned j = 0; j < std::min<unsigned>(modes, search.twoSubsetModes); ++j) {
                Candidate c = FitCandidate(in, order[j], p, fits, search.refits);
                consider(c);
            }
        }
    }

    if (!search.exhaustive) {
        for (unsigned k = 0; k < std::min<unsigned>(shortlist.count, search.walkedCandidates); ++k) {
            Candidate c = shortlist.best[k];
            Walk(in, c, search.nudges, search.walkPasses);
            if (c.error < winner.error) winner = c;
        }
    }

    const Bc6hModeShape& m = ModeShapes()[static_cast<std::size_t>(winner.mode)];
    std::uint32_t fields[4][3] = {};
    const std::uint32_t mask = (1u << m.endpointBits) - 1;
    for (int ch = 0; ch < 3; ++ch) {
        fields[0][ch] = static_cast<std::uint32_t>(winner.q[0][ch]) & mask;
        for (unsigned p = 1; p < 2u * m.subsets; ++p) {
            if (m.transformed) {
                fields[p][ch] = static_cast<std::uint32_t>(winner.q[p][ch] - winner.q[0][ch]) & ((1u << m.deltaBits[ch]) - 1);
            } else {
                fields[p][ch] = static_cast<std::uint32_t>(winner.q[p][ch]) & mask;
            }
        }
    }
    PackBc6hBlock(block, winner.mode, fields, winner.shape, winner.index);
    return {winner.error, winner.mode, winner.shape};
}

std::uint64_t Bc6hBlockError(const std::uint8_t* block, const FloatPixel* pixels, bool isSigned) {
    const BlockInput in = PrepareInput(pixels, isSigned);
    std::uint16_t rgb[48];
    DecodeBc6hHalves(rgb, block, isSigned);
    std::uint64_t error = 0;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) {
            const std::int64_t d = Ordinal(rgb[3 * i + c]) - in.ordinal[i][c];
            error += static_cast<std::uint64_t>(d * d);
        }
    return error;
}

HRESULT EncodeBc6hBlock(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality quality) {
    EncodeBc6h(block, pixels, false, Bc6hSearchFor(quality));
    return S_OK;
}

HRESULT EncodeBc6sBlock(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality quality) {
    EncodeBc6h(block, pixels, true, Bc6hSearchFor(quality));
    return S_OK;
}

}  // namespace qv::detail

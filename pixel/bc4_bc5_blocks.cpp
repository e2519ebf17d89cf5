// BC4 (one channel) and BC5 (two channels, each a BC4 block) decoding and
// encoding. A channel block is two end points (bytes, signed in the signed
// forms) and sixteen 3-bit indices. When the first end point is greater, the
// indices pick one of eight evenly spaced values; otherwise one of six evenly
// spaced values, or the range's ends (index 6 the low end, 7 the high end).
#include <algorithm>
#include <cmath>

#include "pixel/bc_blocks.h"

namespace qv::detail {
namespace {

// The 48 index bits of a channel block, pixel 0 lowest.
inline std::uint64_t IndexBits(const std::uint8_t* block) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 2; --i) bits = bits << 8 | block[i];
    return bits;
}

// The eight palette values of end points e0 and e1 in steps of the format,
// divided by `scale` (255 unsigned, 127 signed); `low` and `high` are the
// range's ends in steps. `eight`: the stored first end point is greater.
void Palette(bool eight, int e0, int e1, int low, int high, float scale, float* out) {
    out[0] = static_cast<float>(e0) / scale;
    out[1] = static_cast<float>(e1) / scale;
    if (eight) {
        for (int k = 1; k < 7; ++k) out[k + 1] = static_cast<float>((7 - k) * e0 + k * e1) / (7.0f * scale);
    } else {
        for (int k = 1; k < 5; ++k) out[k + 1] = static_cast<float>((5 - k) * e0 + k * e1) / (5.0f * scale);
        out[6] = static_cast<float>(low) / scale;
        out[7] = static_cast<float>(high) / scale;
    }
}

// The 16 values of one channel block.
template <bool Signed>
void DecodeChannel(const std::uint8_t* block, float* values) {
    float palette[8];
    if constexpr (Signed) {
        // -128 stands for -127: both read as -1.
        // The stored bytes choose the palette; -128 then reads as -127.
        const int e0 = static_cast<std::int8_t>(block[0]), e1 = static_cast<std::int8_t>(block[1]);
        Palette(e0 > e1, e0 < -127 ? -127 : e0, e1 < -127 ? -127 : e1, -127, 127, 127.0f, palette);
    } else {
        Palette(block[0] > block[1], block[0], block[1], 0, 255, 255.0f, palette);
    }
    const std::uint64_t bits = IndexBits(block);
    for (int i = 0; i < 16; ++i) values[i] = palette[(bits >> (3 * i)) & 7];
}

template <bool Signed, int Channels>
HRESULT Decode(FloatPixel* pixels, const std::uint8_t* block) {
    float r[16], g[16] = {};
    DecodeChannel<Signed>(block, r);
    if (Channels == 2) DecodeChannel<Signed>(block + 8, g);
    for (int i = 0; i < 16; ++i) pixels[i] = {r[i], g[i], 0.0f, 1.0f};
    return S_OK;
}

}  // namespace

HRESULT DecodeBc4Block(FloatPixel* pixels, const std::uint8_t* block) { return Decode<false, 1>(pixels, block); }
HRESULT DecodeBc4sBlock(FloatPixel* pixels, const std::uint8_t* block) { return Decode<true, 1>(pixels, block); }
HRESULT DecodeBc5Block(FloatPixel* pixels, const std::uint8_t* block) { return Decode<false, 2>(pixels, block); }
HRESULT DecodeBc5sBlock(FloatPixel* pixels, const std::uint8_t* block) { return Decode<true, 2>(pixels, block); }

namespace {

// How far from the values' own ends the encoder tries end points, in steps.
constexpr int kSearchRadius = 3;

struct ChannelFit {
    int e0 = 0, e1 = 0;          // stored end points, in steps
    std::uint8_t index[16] = {};
    float error = 0;
};

// Index and squared error of value v against a palette of `levels` evenly
// spaced values from `low` (level 0) to `high` (level levels - 1); index[k]
// is the stored index of level k.
inline void NearestLevel(float v, float low, float high, int levels, const std::uint8_t* index, std::uint8_t* out,
                         float* error) {
    const float span = high - low;
    float t = span != 0.0f ? (v - low) * static_cast<float>(levels - 1) / span : 0.0f;
    t = t < 0.0f ? 0.0f : t > static_cast<float>(levels - 1) ? static_cast<float>(levels - 1) : t;
    const int k = static_cast<int>(t + 0.5f);
    const float d = low + span * static_cast<float>(k) / static_cast<float>(levels - 1) - v;
    *out = index[k];
    *error = d * d;
}

// Eight steps from e1 (level 0) to e0 (level 7), e0 > e1 as stored.
constexpr std::uint8_t kEightIndex[8] = {1, 7, 6, 5, 4, 3, 2, 0};
// Six steps from e0 (level 0) to e1 (level 5), e0 <= e1 as stored.
constexpr std::uint8_t kSixIndex[6] = {0, 2, 3, 4, 5, 1};

float EightError(const float* v, int e0, int e1, std::uint8_t* index) {
    float total = 0;
    for (int i = 0; i < 16; ++i) {
        float e;
        NearestLevel(v[i], static_cast<float>(e1), static_cast<float>(e0), 8, kEightIndex, &index[i], &e);
        total += e;
    }
    return total;
}

float SixError(const float* v, int e0, int e1, int low, int high, std::uint8_t* index) {
    float total = 0;
    for (int i = 0; i < 16; ++i) {
        float e;
        NearestLevel(v[i], static_cast<float>(e0), static_cast<float>(e1), 6, kSixIndex, &index[i], &e);
        const float dl = v[i] - static_cast<float>(low), dh = v[i] - static_cast<float>(high);
        if (dl * dl < e) {
            e = dl * dl;
            index[i] = 6;
        }
        if (dh * dh < e) {
            e = dh * dh;
            index[i] = 7;
        }
        total += e;
    }
    return total;
}

// The best end points and indices for 16 values in steps within low..high:
// the eight-step palette around the values' ends, and the six-step one
// around the ends of the values that the range's own ends do not serve.
ChannelFit FitChannel(const float* v, int low, int high) {
    float lo = v[0], hi = v[0];
    for (int i = 1; i < 16; ++i) {
        lo = v[i] < lo ? v[i] : lo;
        hi = v[i] > hi ? v[i] : hi;
    }
    const auto clampStep = [low, high](int x) { return x < low ? low : x > high ? high : x; };
    ChannelFit best;
    const int loStep = clampStep(static_cast<int>(std::floor(lo + 0.5f)));
    const int hiStep = clampStep(static_cast<int>(std::floor(hi + 0.5f)));
    // A flat block: equal end points give six equal levels.
    best.e0 = best.e1 = loStep;
    best.error = SixError(v, loStep, loStep, low, high, best.index);
    if (best.error == 0.0f) return best;

    ChannelFit trial;
    for (int a = hiStep - kSearchRadius; a <= hiStep + kSearchRadius; ++a) {
        for (int b = loStep - kSearchRadius; b <= loStep + kSearchRadius; ++b) {
            const int e0 = clampStep(a), e1 = clampStep(b);
            if (e0 != a || e1 != b || e0 <= e1) continue;
            trial.error = EightError(v, e0, e1, trial.index);
            if (trial.error < best.error) {
                trial.e0 = e0;
                trial.e1 = e1;
                best = trial;
            }
        }
    }
    // Six steps: end points from the values away from the range's ends.
    float innerLo = static_cast<float>(high), innerHi = static_cast<float>(low);
    for (int i = 0; i < 16; ++i) {
        if (v[i] - static_cast<float>(low) < 0.5f || static_cast<float>(high) - v[i] < 0.5f) continue;
        innerLo = v[i] < innerLo ? v[i] : innerLo;
        innerHi = v[i] > innerHi ? v[i] : innerHi;
    }
    if (innerLo <= innerHi) {
        const int iLo = clampStep(static_cast<int>(std::floor(innerLo + 0.5f)));
        const int iHi = clampStep(static_cast<int>(std::floor(innerHi + 0.5f)));
        for (int a = iLo - kSearchRadius; a <= iLo + kSearchRadius; ++a) {
            for (int b = iHi - kSearchRadius; b <= iHi + kSearchRadius; ++b) {
                const int e0 = clampStep(a), e1 = clampStep(b);
                if (e0 != a || e1 != b || e0 > e1) continue;
                trial.error = SixError(v, e0, e1, low, high, trial.index);
                if (trial.error < best.error) {
                    trial.e0 = e0;
                    trial.e1 = e1;
                    best = trial;
                }
            }
        }
    }
    return best;
}

// ---- the searched levels (Normal and Best) ----
//
// The quick fit above tries a fixed square of end points around the values'
// ends. The searched levels instead start from those ends, move both end
// points to where least squares puts them for the indices they give (an
// outlier no longer drags a palette end with it), and then try every pair of
// end points within a radius of the best so far, in both palettes. The
// error functions below only measure, with the divisions taken out of the
// loop over the pixels, so one trial costs a few dozen operations.

// Squared error of the eight-level palette from `lo` (level 0) to `hi`
// (level 7), lo < hi, each value taking its nearest level, with the levels
// rounded to whole steps as 8-bit pictures and most readers keep them.
inline float EightLevelError(const float* v, float lo, float hi) {
    const float span = hi - lo, toLevel = 7.0f / span, step = span / 7.0f;
    float total = 0;
    for (int i = 0; i < 16; ++i) {
        float t = (v[i] - lo) * toLevel;
        t = t < 0.0f ? 0.0f : t > 7.0f ? 7.0f : t;
        const float d = std::floor(lo + static_cast<float>(static_cast<int>(t + 0.5f)) * step + 0.5f) - v[i];
        total += d * d;
    }
    return total;
}

// Squared error of the six-level palette from `lo` to `hi` (lo <= hi) with
// the range's ends `low` and `high` beside it.
inline float SixLevelError(const float* v, float lo, float hi, float low, float high) {
    const float span = hi - lo, toLevel = span > 0.0f ? 5.0f / span : 0.0f, step = span / 5.0f;
    float total = 0;
    for (int i = 0; i < 16; ++i) {
        float t = (v[i] - lo) * toLevel;
        t = t < 0.0f ? 0.0f : t > 5.0f ? 5.0f : t;
        const float d = std::floor(lo + static_cast<float>(static_cast<int>(t + 0.5f)) * step + 0.5f) - v[i];
        const float dl = v[i] - low, dh = high - v[i];
        total += std::min(d * d, std::min(dl * dl, dh * dh));
    }
    return total;
}

// Least-squares end points for the values' levels in an evenly spaced
// palette of `levels` from lo to hi; values the range's ends serve better
// (six-level palette: `ends`) are left out. False when fewer than two
// distinct levels are used.
bool LeastSquaresEnds(const float* v, int lo, int hi, int levels, bool ends, float low, float high, float* newLo,
                      float* newHi) {
    const float span = static_cast<float>(hi - lo), last = static_cast<float>(levels - 1);
    if (span <= 0.0f) return false;
    float aa = 0, ab = 0, bb = 0, ax = 0, bx = 0;
    for (int i = 0; i < 16; ++i) {
        float t = (v[i] - static_cast<float>(lo)) * last / span;
        t = t < 0.0f ? 0.0f : t > last ? last : t;
        const float k = static_cast<float>(static_cast<int>(t + 0.5f));
        if (ends) {
            const float d = static_cast<float>(lo) + k * span / last - v[i];
            const float dl = v[i] - low, dh = high - v[i];
            if (dl * dl < d * d || dh * dh < d * d) continue;
        }
        const float w = k / last, u = 1.0f - w;
        aa += u * u;
        ab += u * w;
        bb += w * w;
        ax += u * v[i];
        bx += w * v[i];
    }
    const float det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-6f) return false;
    *newLo = (ax * bb - bx * ab) / det;
    *newHi = (bx * aa - ax * ab) / det;
    return true;
}

struct SearchedEnds {
    int lo = 0, hi = 0;
    float error = 0;
};

// Searches one palette (`six`: the six-level one) from the end points
// lo..hi: `rounds` of least squares, then every pair within `radius` of the
// best, the whole square again while it moves the best (at most `moves`).
SearchedEnds SearchPalette(const float* v, int lo, int hi, bool six, int low, int high, int rounds, int radius,
                           int moves) {
    const float fLow = static_cast<float>(low), fHigh = static_cast<float>(high);
    const auto error = [&](int a, int b) {
        return six ? SixLevelError(v, static_cast<float>(a), static_cast<float>(b), fLow, fHigh)
                   : EightLevelError(v, static_cast<float>(a), static_cast<float>(b));
    };
    // The eight-level palette needs lo < hi (equal stored end points select
    // the six-level one).
    const int gap = six ? 0 : 1;
    const auto valid = [&](int a, int b) { return a >= low && b <= high && b - a >= gap; };
    SearchedEnds best;
    if (!valid(lo, hi)) {
        lo = std::clamp(lo, low, high - gap);
        hi = std::clamp(hi, lo + gap, high);
    }
    best.lo = lo;
    best.hi = hi;
    best.error = error(lo, hi);
    for (int r = 0; r < rounds && best.error > 0.0f; ++r) {
        float newLo = 0, newHi = 0;
        if (!LeastSquaresEnds(v, best.lo, best.hi, six ? 6 : 8, six, fLow, fHigh, &newLo, &newHi)) break;
        // A nearly singular system can put the ends far outside the range.
        newLo = std::clamp(newLo, fLow - 1.0f, fHigh + 1.0f);
        newHi = std::clamp(newHi, fLow - 1.0f, fHigh + 1.0f);
        const int a0 = static_cast<int>(std::floor(newLo)), b0 = static_cast<int>(std::floor(newHi));
        bool moved = false;
        for (int a = a0; a <= a0 + 1; ++a)
            for (int b = b0; b <= b0 + 1; ++b) {
                if (!valid(a, b)) continue;
                const float e = error(a, b);
                if (e < best.error) {
                    best = {a, b, e};
                    moved = true;
                }
            }
        if (!moved) break;
    }
    for (int move = 0; move < moves && best.error > 0.0f; ++move) {
        const SearchedEnds centre = best;
        for (int a = centre.lo - radius; a <= centre.lo + radius; ++a)
            for (int b = centre.hi - radius; b <= centre.hi + radius; ++b) {
                if (!valid(a, b) || (a == centre.lo && b == centre.hi)) continue;
                const float e = error(a, b);
                if (e < best.error) best = {a, b, e};
            }
        if (best.lo == centre.lo && best.hi == centre.hi) break;
    }
    return best;
}

// How hard the searched levels look.
struct ChannelSearch {
    int square;   // every pair within this many steps of the values' ends is tried first
    int starts;   // start points per end: the values' end, then moved inward by sixteenths of the range
    int rounds;   // least-squares rounds from each start
    int radius;   // of the square of end point pairs tried around the best
    int moves;    // times the square may follow a better pair
    int sixFrom;  // the six-level palette is tried when a value lies within this many steps of the
                  // range's ends (the eight-level one is finer everywhere else)
};

constexpr ChannelSearch kNormalSearch{2, 2, 2, 1, 2, 24};
constexpr ChannelSearch kBestSearch{3, 3, 3, 2, 4, 64};

// The best pair of one palette from several starts: the error of a block is
// a landscape with many small pits (every index change makes one), so
// least squares from the values' ends alone often settles in the wrong one.
SearchedEnds SearchFromStarts(const float* v, float lo, float hi, bool six, int low, int high,
                              const ChannelSearch& search) {
    const auto step = [low, high](float x) { return std::clamp(static_cast<int>(std::floor(x + 0.5f)), low, high); };
    const float inward = (hi - lo) / 16.0f;
    SearchedEnds best = SearchPalette(v, step(lo), step(hi), six, low, high, 0, search.square, 1);
    for (int a = 0; a < search.starts; ++a)
        for (int b = 0; b < search.starts; ++b) {
            const SearchedEnds trial =
                SearchPalette(v, step(lo + static_cast<float>(a) * inward), step(hi - static_cast<float>(b) * inward),
                              six, low, high, search.rounds, 0, 0);
            if (trial.error < best.error) best = trial;
        }
    return SearchPalette(v, best.lo, best.hi, six, low, high, search.rounds, search.radius, search.moves);
}

ChannelFit FitChannelSearched(const float* v, int low, int high, const ChannelSearch& search) {
    float lo = v[0], hi = v[0];
    for (int i = 1; i < 16; ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    const auto step = [low, high](float x) { return std::clamp(static_cast<int>(std::floor(x + 0.5f)), low, high); };
    ChannelFit best;
    const int loStep = step(lo);
    best.e0 = best.e1 = loStep;
    best.error = SixError(v, loStep, loStep, low, high, best.index);
    if (best.error == 0.0f) return best;

    const SearchedEnds eight = SearchFromStarts(v, lo, hi, false, low, high, search);
    // The six-level palette starts from the values the range's ends do not
    // serve; when every value sits at an end, equal end points are exact.
    float innerLo = static_cast<float>(high), innerHi = static_cast<float>(low);
    for (int i = 0; i < 16; ++i) {
        if (v[i] - static_cast<float>(low) < 0.5f || static_cast<float>(high) - v[i] < 0.5f) continue;
        innerLo = std::min(innerLo, v[i]);
        innerHi = std::max(innerHi, v[i]);
    }
    const float nearEnd = static_cast<float>(search.sixFrom);
    if (eight.hi > eight.lo && lo > static_cast<float>(low) + nearEnd && hi < static_cast<float>(high) - nearEnd) {
        best.e0 = eight.hi;
        best.e1 = eight.lo;
        best.error = EightError(v, best.e0, best.e1, best.index);
        return best;
    }
    const SearchedEnds six = innerLo <= innerHi ? SearchFromStarts(v, innerLo, innerHi, true, low, high, search)
                                                : SearchedEnds{loStep, loStep, 0.0f};
    // The palettes are compared by the searches' own (rounded) errors.
    const bool useSix = !(eight.hi > eight.lo) || six.error < eight.error;
    ChannelFit trial;
    if (useSix) {
        trial.e0 = six.lo;
        trial.e1 = six.hi;
        trial.error = SixError(v, trial.e0, trial.e1, low, high, trial.index);
    } else {
        trial.e0 = eight.hi;
        trial.e1 = eight.lo;
        trial.error = EightError(v, trial.e0, trial.e1, trial.index);
    }
    return trial;
}

// One 8-byte channel block from 16 values of channel `channel` of the pixels.
template <bool Signed>
void EncodeChannel(std::uint8_t* block, const FloatPixel* pixels, int channel, BlockQuality quality) {
    const float scale = Signed ? 127.0f : 255.0f;
    const float low = Signed ? -1.0f : 0.0f;
    float v[16];
    for (int i = 0; i < 16; ++i) {
        const FloatPixel& p = pixels[i];
        float x = channel == 0 ? p.r : p.g;
        x = x >= low ? x : low;  // also takes NaN to the low end
        x = x <= 1.0f ? x : 1.0f;
        v[i] = x * scale;
    }
    const int lowStep = Signed ? -127 : 0, highStep = Signed ? 127 : 255;
    const ChannelFit fit = quality == BlockQuality::Best ? FitChannelSearched(v, lowStep, highStep, kBestSearch)
                           : quality == BlockQuality::Normal
                               ? FitChannelSearched(v, lowStep, highStep, kNormalSearch)
                               : FitChannel(v, lowStep, highStep);
    block[0] = static_cast<std::uint8_t>(fit.e0 & 0xFF);  // two's complement for signed steps
    block[1] = static_cast<std::uint8_t>(fit.e1 & 0xFF);
    std::uint64_t bits = 0;
    for (int i = 15; i >= 0; --i) bits = bits << 3 | fit.index[i];
    for (int k = 0; k < 6; ++k) block[2 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
}

}  // namespace

HRESULT EncodeBc4Block(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality quality) {
    EncodeChannel<false>(block, pixels, 0, quality);
    return S_OK;
}
HRESULT EncodeBc4sBlock(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality quality) {
    EncodeChannel<true>(block, pixels, 0, quality);
    return S_OK;
}
HRESULT EncodeBc5Block(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality quality) {
    EncodeChannel<false>(block, pixels, 0, quality);
    EncodeChannel<false>(block + 8, pixels, 1, quality);
    return S_OK;
}
HRESULT EncodeBc5sBlock(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality quality) {
    EncodeChannel<true>(block, pixels, 0, quality);
    EncodeChannel<true>(block + 8, pixels, 1, quality);
    return S_OK;
}

}  // namespace qv::detail

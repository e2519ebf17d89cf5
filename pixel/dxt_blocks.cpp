// DXT block decoding and encoding. The encoders fit the colours in a space
// where each channel is scaled by its luminance weight relative to green:
// a bounding box, its best diagonal, then least-squares rounds on the end
// points while the palette positions of the pixels hold still. DXT5 alpha has
// its own fit. Every quantising step truncates (value * m + 0.5) toward zero.
//
// This file is built without floating-point contraction, so results are the
// same whatever instruction set the compiler may use.
#include "pixel/dxt_blocks.h"

#include "pixel/dxt_color_search.h"

#include <bit>
#include <cfloat>
#include <cstring>

#include "platform/cpu/kernel_choice.h"

// The decoders choose their variant at run time; the encoder's vector code
// is still chosen by the compiler's target (SSE2 implies QV_KERNELS_X86).
#if QV_KERNELS_X86
#include <emmintrin.h>
#endif

namespace qv::detail {
namespace {

static_assert(std::endian::native == std::endian::little, "block fields are read as little-endian integers");

// Single-precision constants, spelled by their values; the steps below use
// exactly these.
constexpr float kThird = 1.0f / 3.0f;        // 0.33333334
constexpr float kTwoThirds = 2.0f / 3.0f;    // 0.6666667
constexpr float kSeventh = 1.0f / 7.0f;      // 0.14285715
constexpr float kFifth = 0.2f;
constexpr float k1Over31 = 1.0f / 31.0f;
constexpr float k1Over63 = 1.0f / 63.0f;
constexpr float k1Over15 = 1.0f / 15.0f;
constexpr float k1Over255 = 1.0f / 255.0f;

// Luminance weights relative to green (0.2125, 0.7154, 0.0721 over 0.7154)
// and their reciprocals, fixed by their bit patterns.
constexpr float kWeightR = std::bit_cast<float>(0x3E981530u);   // 0.29703665
constexpr float kWeightG = std::bit_cast<float>(0x3F800000u);   // 1.0
constexpr float kWeightB = std::bit_cast<float>(0x3DCE6734u);   // 0.10078278
constexpr float kInverseR = std::bit_cast<float>(0x4057762Eu);  // 3.3665881
constexpr float kInverseG = std::bit_cast<float>(0x3F800000u);  // 1.0
constexpr float kInverseB = std::bit_cast<float>(0x411EC1DDu);  // 9.9223299

// Palette positions of the end-point fits: weight of the low and the high end
// point at each position, and the block index of each position.
constexpr float kColorLow4[4] = {1.0f, kTwoThirds, kThird, 0.0f};
constexpr float kColorHigh4[4] = {0.0f, kThird, kTwoThirds, 1.0f};
constexpr float kColorLow3[3] = {1.0f, 0.5f, 0.0f};
constexpr float kColorHigh3[3] = {0.0f, 0.5f, 1.0f};
constexpr std::uint32_t kColorIndex4[4] = {0, 2, 3, 1};
constexpr std::uint32_t kColorIndex3[3] = {0, 2, 1};

constexpr float kAlphaLow8[8] = {1.0f, 6 * kSeventh, 5 * kSeventh, 4 * kSeventh, 3 * kSeventh, 2 * kSeventh,
                                 1 * kSeventh, 0.0f};
constexpr float kAlphaHigh8[8] = {0.0f, 1 * kSeventh, 2 * kSeventh, 3 * kSeventh, 4 * kSeventh, 5 * kSeventh,
                                  6 * kSeventh, 1.0f};
constexpr float kAlphaLow6[6] = {1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
constexpr float kAlphaHigh6[6] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
constexpr std::uint32_t kAlphaIndex8[8] = {0, 2, 3, 4, 5, 6, 7, 1};
constexpr std::uint32_t kAlphaIndex6[6] = {0, 2, 3, 4, 5, 1};

constexpr float kTinyExtent = 0.00024414062f;  // 2^-12: end points this close need no fit
constexpr float kSettled = 1.5258789e-05f;     // 2^-16: squared gradient of a settled fit

struct Rgb {
    float r, g, b;
};

inline Rgb operator+(Rgb x, Rgb y) { return {x.r + y.r, x.g + y.g, x.b + y.b}; }
inline Rgb operator-(Rgb x, Rgb y) { return {x.r - y.r, x.g - y.g, x.b - y.b}; }
inline Rgb operator*(Rgb x, float s) { return {x.r * s, x.g * s, x.b * s}; }
inline Rgb operator*(Rgb x, Rgb y) { return {x.r * y.r, x.g * y.g, x.b * y.b}; }
inline Rgb operator/(Rgb x, float s) { return {x.r / s, x.g / s, x.b / s}; }
inline float Dot(Rgb x, Rgb y) { return x.r * y.r + x.g * y.g + x.b * y.b; }

constexpr Rgb kWeights{kWeightR, kWeightG, kWeightB};
constexpr Rgb kInverseWeights{kInverseR, kInverseG, kInverseB};

// The integer part of x as a float, truncated toward zero. Values too large
// for an int (and NaN) are limited first, so the conversion is always defined;
// inside the range the result is exact.
inline float Truncate(float x) {
    constexpr float kLimit = 8388608.0f;  // 2^23: larger floats are integers already
    x = x > -kLimit ? x : -kLimit;
    x = x < kLimit ? x : kLimit;
    return static_cast<float>(static_cast<std::int32_t>(x));
}

inline std::int32_t TruncateToInt(float x) { return static_cast<std::int32_t>(Truncate(x)); }

inline float Clamp01(float v) {
    v = v > 0.0f ? v : 0.0f;
    return v < 1.0f ? v : 1.0f;
}

inline std::uint32_t Load16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void Store16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

FloatPixel ExpandColor565(std::uint32_t c) {
    return {static_cast<float>((c >> 11) & 31) * k1Over31, static_cast<float>((c >> 5) & 63) * k1Over63,
            static_cast<float>(c & 31) * k1Over31, 1.0f};
}

std::uint32_t PackColor565(Rgb c) {
    const auto r = static_cast<std::uint32_t>(Clamp01(c.r) * 31.0f + 0.5f);
    const auto g = static_cast<std::uint32_t>(Clamp01(c.g) * 63.0f + 0.5f);
    const auto b = static_cast<std::uint32_t>(Clamp01(c.b) * 31.0f + 0.5f);
    return (r << 11) | (g << 5) | b;
}

inline Rgb ColorOf(const FloatPixel& p) { return {p.r, p.g, p.b}; }

// Error diffusion inside one block: each pixel passes its quantisation error
// on to the pixels after it (right, below left, below, below right); errors
// that would leave the block are dropped.
template <typename Value>
class BlockDiffusion {
public:
    explicit BlockDiffusion(bool on) : on_(on) {
        if (on_) std::memset(static_cast<void*>(error_), 0, sizeof(error_));
    }
    // The value of pixel i with the error carried to it.
    Value Carried(int i, Value v) const { return on_ ? v + error_[i] : v; }
    void Spread(int i, Value e) {
        if (!on_) return;
        const int column = i & 3;
        const bool lastRow = i >= 12;
        if (column < 3) error_[i + 1] = error_[i + 1] + e * 0.4375f;
        if (lastRow) return;
        if (column > 0) error_[i + 3] = error_[i + 3] + e * 0.1875f;
        error_[i + 4] = error_[i + 4] + e * 0.3125f;
        if (column < 3) error_[i + 5] = error_[i + 5] + e * 0.0625f;
    }

private:
    bool on_;
    Value error_[16];
};

// ---- decoding ----

void UnpremultiplyAlpha(FloatPixel* pixels) {
    for (int i = 0; i < 16; ++i) {
        FloatPixel& p = pixels[i];
        if (p.a <= 0.0f) {
            p.r = p.g = p.b = 0.0f;
        } else if (p.a < 1.0f) {
            const float inverse = 1.0f / p.a;
            p.r = p.r < p.a ? p.r * inverse : 1.0f;
            p.g = p.g < p.a ? p.g * inverse : 1.0f;
            p.b = p.b < p.a ? p.b * inverse : 1.0f;
        }
    }
}

// ---- colour fit ----

// Sixteen colours, one array per channel, so that the steps that treat every
// pixel alike run four pixels at a time. Sums over the pixels always add in
// pixel order, so the results do not depend on how the loops are compiled.
struct ColorPlanes {
    alignas(16) float r[16];
    alignas(16) float g[16];
    alignas(16) float b[16];
};

// Palette position of each pixel along lo -> e: trunc(t + 0.5) for
// t = ((x - lo) . e) * (steps - 1) / n, limited to 0 .. steps - 1. Limiting t
// to -1 .. steps - 1 first gives the same positions without branches.
void Positions(const ColorPlanes& x, Rgb lo, Rgb e, float last, float n, std::int32_t* k) {
    for (int i = 0; i < 16; ++i) {
        float t = ((x.r[i] - lo.r) * e.r + (x.g[i] - lo.g) * e.g + (x.b[i] - lo.b) * e.b) * last / n;
        t = t < last ? t : last;
        t = t > -1.0f ? t : -1.0f;
        k[i] = static_cast<std::int32_t>(t + 0.5f);
    }
}

// The weight tables of the end-point fit divided by 8, and squared over 8.
struct FitWeights {
    float low[4], high[4], lowSquare[4], highSquare[4];
    constexpr FitWeights(const float* lowWeight, const float* highWeight, int steps)
        : low{}, high{}, lowSquare{}, highSquare{} {
        for (int k = 0; k < steps; ++k) {
            low[k] = lowWeight[k] / 8.0f;
            high[k] = highWeight[k] / 8.0f;
            lowSquare[k] = lowWeight[k] * lowWeight[k] / 8.0f;
            highSquare[k] = highWeight[k] * highWeight[k] / 8.0f;
        }
    }
};

constexpr FitWeights kFit4(kColorLow4, kColorHigh4, 4);
constexpr FitWeights kFit3(kColorLow3, kColorHigh3, 3);

// The gradients of one least-squares round, summed in pixel order:
// gLow = sum of (q[k] - x) * low[k] / 8, gHigh likewise with the high
// weights. The vector form adds the same products in the same order, one
// channel per lane.
void AccumulateGradients(const float (*pixels)[4], const Rgb* q, const std::int32_t* k, const FitWeights& fit,
                         Rgb& gLow, Rgb& gHigh) {
#if defined(__SSE2__)
    __m128 points[4];
    for (int j = 0; j < 4; ++j) points[j] = _mm_setr_ps(q[j].r, q[j].g, q[j].b, 0.0f);
    __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
    for (int i = 0; i < 16; ++i) {
        const __m128 err = _mm_sub_ps(points[k[i]], _mm_load_ps(pixels[i]));
        low = _mm_add_ps(low, _mm_mul_ps(err, _mm_set1_ps(fit.low[k[i]])));
        high = _mm_add_ps(high, _mm_mul_ps(err, _mm_set1_ps(fit.high[k[i]])));
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, low);
    _mm_store_ps(h, high);
    gLow = {l[0], l[1], l[2]};
    gHigh = {h[0], h[1], h[2]};
#else
    gLow = gHigh = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 16; ++i) {
        const Rgb err = q[k[i]] - Rgb{pixels[i][0], pixels[i][1], pixels[i][2]};
        gLow = gLow + err * fit.low[k[i]];
        gHigh = gHigh + err * fit.high[k[i]];
    }
#endif
}

// End points L (low) and H (high) in weighted space for 16 weighted colours.
void OptimizeColorEndpoints(const ColorPlanes& x, int steps, Rgb& low, Rgb& high) {
    Rgb lo = kWeights;  // the largest value a weighted channel can have
    Rgb hi{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 16; ++i) {
        lo = {x.r[i] < lo.r ? x.r[i] : lo.r, x.g[i] < lo.g ? x.g[i] : lo.g, x.b[i] < lo.b ? x.b[i] : lo.b};
        hi = {x.r[i] > hi.r ? x.r[i] : hi.r, x.g[i] > hi.g ? x.g[i] : hi.g, x.b[i] > hi.b ? x.b[i] : hi.b};
    }
    low = lo;
    high = hi;
    Rgb e = hi - lo;
    float n = Dot(e, e);
    if (n < FLT_MIN) return;

    // Of the box's four diagonals, the one along which the colours spread most.
    const Rgb c = (lo + hi) * 0.5f;
    alignas(16) float u[16], v[16], w[16];
    for (int i = 0; i < 16; ++i) {
        u[i] = (x.r[i] - c.r) * e.r / n;
        v[i] = (x.g[i] - c.g) * e.g / n;
        w[i] = (x.b[i] - c.b) * e.b / n;
    }
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 16; ++i) {
        s[0] += (u[i] + v[i] + w[i]) * (u[i] + v[i] + w[i]);
        s[1] += (u[i] + v[i] - w[i]) * (u[i] + v[i] - w[i]);
        s[2] += (u[i] - v[i] + w[i]) * (u[i] - v[i] + w[i]);
        s[3] += (u[i] - v[i] - w[i]) * (u[i] - v[i] - w[i]);
    }
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (s[k] > s[best]) best = k;
    if (best == 1 || best == 3) {
        const float t = lo.b;
        lo.b = hi.b;
        hi.b = t;
    }
    if (best == 2 || best == 3) {
        const float t = lo.g;
        lo.g = hi.g;
        hi.g = t;
    }
    low = lo;
    high = hi;
    if (n < kTinyExtent) return;

    // Least-squares rounds: with every pixel held at its nearest palette
    // position, move each end point against its gradient.
    const float* lowWeight = steps == 4 ? kColorLow4 : kColorLow3;
    const float* highWeight = steps == 4 ? kColorHigh4 : kColorHigh3;
    const FitWeights& fit = steps == 4 ? kFit4 : kFit3;
    const float last = static_cast<float>(steps - 1);
    alignas(16) float pixels[16][4];
    for (int i = 0; i < 16; ++i) {
        pixels[i][0] = x.r[i];
        pixels[i][1] = x.g[i];
        pixels[i][2] = x.b[i];
        pixels[i][3] = 0.0f;
    }
    for (int round = 0; round < 8; ++round) {
        Rgb q[4]{};
        for (int k = 0; k < steps; ++k) q[k] = hi * highWeight[k] + lo * lowWeight[k];
        e = hi - lo;
        n = Dot(e, e);
        if (n < kTinyExtent) break;

        alignas(16) std::int32_t k[16];
        Positions(x, lo, e, last, n, k);
        Rgb gLow, gHigh;
        float sLow = 0.0f, sHigh = 0.0f;
        AccumulateGradients(pixels, q, k, fit, gLow, gHigh);
        for (int i = 0; i < 16; ++i) {
            sLow += fit.lowSquare[k[i]];
            sHigh += fit.highSquare[k[i]];
        }
        if (sLow > 0.0f) lo = lo - gLow / sLow;
        if (sHigh > 0.0f) hi = hi - gHigh / sHigh;
        const Rgb gl2 = gLow * gLow, gh2 = gHigh * gHigh;
        if (gl2.r < kSettled && gl2.g < kSettled && gl2.b < kSettled && gh2.r < kSettled && gh2.g < kSettled &&
            gh2.b < kSettled)
            break;
    }
    low = lo;
    high = hi;
}

// Writes the 8-byte colour block of 16 pixels. With `transparent` a pixel of
// alpha below 0.5 may be stored as transparent black (three-colour mode).
void EncodeColorBlock(std::uint8_t* block, const FloatPixel* pixels, bool transparent, bool dither,
                      BlockQuality quality) {
    if (quality != BlockQuality::Fast && !dither) {
        SearchColorBlock(block, pixels, transparent, quality);
        return;
    }
    int steps = 4;
    if (transparent) {
        int clear = 0;
        for (int i = 0; i < 16; ++i) clear += pixels[i].a < 0.5f ? 1 : 0;
        if (clear == 16) {
            Store16(block, 0x0000);
            Store16(block + 2, 0xFFFF);
            Store32(block + 4, 0xFFFFFFFFu);
            return;
        }
        if (clear > 0) steps = 3;
    }

    ColorPlanes colors;
    for (int i = 0; i < 16; ++i) {
        colors.r[i] = pixels[i].r;
        colors.g[i] = pixels[i].g;
        colors.b[i] = pixels[i].b;
    }

    // Snap every colour to 5:6:5 first, so the fit works on colours the block
    // can hold; then weight the channels.
    ColorPlanes working;
    if (dither) {
        BlockDiffusion<Rgb> diffusion(true);
        for (int i = 0; i < 16; ++i) {
            const Rgb v = diffusion.Carried(i, {colors.r[i], colors.g[i], colors.b[i]});
            const Rgb q{Truncate(v.r * 31.0f + 0.5f) * k1Over31, Truncate(v.g * 63.0f + 0.5f) * k1Over63,
                        Truncate(v.b * 31.0f + 0.5f) * k1Over31};
            diffusion.Spread(i, v - q);
            working.r[i] = q.r * kWeightR;
            working.g[i] = q.g * kWeightG;
            working.b[i] = q.b * kWeightB;
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            working.r[i] = Truncate(colors.r[i] * 31.0f + 0.5f) * k1Over31 * kWeightR;
            working.g[i] = Truncate(colors.g[i] * 63.0f + 0.5f) * k1Over63 * kWeightG;
            working.b[i] = Truncate(colors.b[i] * 31.0f + 0.5f) * k1Over31 * kWeightB;
        }
    }

    Rgb low, high;
    OptimizeColorEndpoints(working, steps, low, high);
    const std::uint32_t cLow = PackColor565(low * kInverseWeights);
    const std::uint32_t cHigh = PackColor565(high * kInverseWeights);
    if (steps == 4 && cLow == cHigh) {
        Store16(block, cLow);
        Store16(block + 2, cHigh);
        Store32(block + 4, 0);
        return;
    }

    const FloatPixel expandedLow = ExpandColor565(cLow), expandedHigh = ExpandColor565(cHigh);
    const Rgb eLow = ColorOf(expandedLow) * kWeights, eHigh = ColorOf(expandedHigh) * kWeights;
    // Three colours need c0 <= c1, four need c0 > c1.
    Rgb p[4];
    if ((steps == 3) == (cHigh >= cLow)) {
        Store16(block, cLow);
        Store16(block + 2, cHigh);
        p[0] = eLow;
        p[1] = eHigh;
    } else {
        Store16(block, cHigh);
        Store16(block + 2, cLow);
        p[0] = eHigh;
        p[1] = eLow;
    }
    if (steps == 3) {
        p[2] = p[0] + (p[1] - p[0]) * 0.5f;
        p[3] = {0.0f, 0.0f, 0.0f};
    } else {
        p[2] = p[0] + (p[1] - p[0]) * kThird;
        p[3] = p[0] + (p[1] - p[0]) * kTwoThirds;
    }
    const Rgb d = p[1] - p[0];
    const float last = static_cast<float>(steps - 1);
    const float scale = cLow == cHigh ? 0.0f : last / Dot(d, d);
    const std::uint32_t* positionIndex = steps == 4 ? kColorIndex4 : kColorIndex3;
    // Palette index of a position t along P0 -> P1: index 0 up to t = 0,
    // index 1 from t = steps - 1 on, else the nearest position's index.
    // Limiting t to -1 .. steps - 1 before rounding gives exactly that,
    // without branches.
    const auto indexAt = [&](float t) -> std::uint32_t {
        t = t < last ? t : last;
        t = t > -1.0f ? t : -1.0f;
        return positionIndex[static_cast<std::int32_t>(t + 0.5f)];
    };

    std::uint32_t indices = 0;
    if (dither) {
        BlockDiffusion<Rgb> diffusion(true);
        for (int i = 0; i < 16; ++i) {
            std::uint32_t index = 3;
            if (steps == 4 || pixels[i].a >= 0.5f) {
                const Rgb x = diffusion.Carried(i, Rgb{colors.r[i], colors.g[i], colors.b[i]} * kWeights);
                index = indexAt(Dot(x - p[0], d) * scale);
                diffusion.Spread(i, x - p[index]);
            }
            indices |= index << (2 * i);
        }
    } else {
        alignas(16) float t[16];
        for (int i = 0; i < 16; ++i)
            t[i] = ((colors.r[i] * kWeightR - p[0].r) * d.r + (colors.g[i] * kWeightG - p[0].g) * d.g +
                    (colors.b[i] * kWeightB - p[0].b) * d.b) *
                   scale;
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t index = (steps == 3 && pixels[i].a < 0.5f) ? 3 : indexAt(t[i]);
            indices |= index << (2 * i);
        }
    }
    Store32(block + 4, indices);
}

// ---- alpha ----

void PremultiplyAlpha(const FloatPixel* in, FloatPixel* out) {
    for (int i = 0; i < 16; ++i) out[i] = {in[i].r * in[i].a, in[i].g * in[i].a, in[i].b * in[i].a, in[i].a};
}

// End points lo and hi of a DXT5 alpha palette for 16 alphas. With six steps
// the palette's own 0 and 1 serve the alphas at or near those values, and
// those alphas are left out of the fit.
void OptimizeAlphaEndpoints(const float* alphas, int steps, float& low, float& high) {
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < 16; ++i) {
        const float a = alphas[i];
        if (steps == 8) {
            lo = a < lo ? a : lo;
            hi = a > hi ? a : hi;
        } else {
            if (a > 0.0f && a < lo) lo = a;
            if (a < 1.0f && a > hi) hi = a;
        }
    }
    const float* lowWeight = steps == 8 ? kAlphaLow8 : kAlphaLow6;
    const float* highWeight = steps == 8 ? kAlphaHigh8 : kAlphaHigh6;
    const float last = static_cast<float>(steps - 1);
    for (int round = 0; round < 8 && hi - lo >= 1.0f / 256.0f; ++round) {
        const float s = last / (hi - lo);
        float q[8];
        for (int k = 0; k < steps; ++k) q[k] = lo * lowWeight[k] + hi * highWeight[k];
        float gLow = 0.0f, gHigh = 0.0f, sLow = 0.0f, sHigh = 0.0f;
        for (int i = 0; i < 16; ++i) {
            const float a = alphas[i];
            const float t = (a - lo) * s;
            int k;
            if (t > 0.0f) {
                if (steps == 6 && a >= (hi + 1.0f) * 0.5f) continue;
                k = t < last ? TruncateToInt(t + 0.5f) : steps - 1;
            } else {
                if (steps == 6 && a <= lo * 0.5f) continue;
                k = 0;
            }
            const float e = a - q[k];
            gLow += e * lowWeight[k];
            sLow += lowWeight[k] * lowWeight[k];
            gHigh += e * highWeight[k];
            sHigh += highWeight[k] * highWeight[k];
        }
        if (sLow > 0.0f) lo = lo - gLow / sLow;
        if (sHigh > 0.0f) hi = hi - gHigh / sHigh;
        if (hi < lo) {
            const float t = lo;
            lo = hi;
            hi = t;
        }
        if (gLow * gLow < 1.0f / 64.0f && gHigh * gHigh < 1.0f / 64.0f) break;
    }
    low = Clamp01(lo);
    high = Clamp01(hi);
}

// Bytes 0-7 of a DXT4/DXT5 block.
void EncodeAlphaBlock(std::uint8_t* block, const FloatPixel* pixels, bool dither) {
    float snapped[16];
    float lowest = pixels[0].a, highest = pixels[0].a;
    {
        BlockDiffusion<float> diffusion(dither);
        for (int i = 0; i < 16; ++i) {
            const float a = diffusion.Carried(i, pixels[i].a);
            const float qa = Truncate(a * 255.0f + 0.5f) * k1Over255;
            diffusion.Spread(i, a - qa);
            snapped[i] = qa;
            lowest = qa < lowest ? qa : lowest;
            highest = qa > highest ? qa : highest;
        }
    }
    std::memset(block, 0, 8);
    if (lowest == 1.0f) {
        block[0] = block[1] = 255;
        return;
    }
    const int steps = (lowest == 0.0f || highest == 1.0f) ? 6 : 8;
    float lo, hi;
    OptimizeAlphaEndpoints(snapped, steps, lo, hi);
    const auto b0 = static_cast<std::uint32_t>(lo * 255.0f + 0.5f);
    const auto b1 = static_cast<std::uint32_t>(hi * 255.0f + 0.5f);
    const float f0 = static_cast<float>(b0) * k1Over255, f1 = static_cast<float>(b1) * k1Over255;

    float palette[8];
    const std::uint32_t* positionIndex;
    if (steps == 8) {
        if (b0 == b1) {
            block[0] = block[1] = static_cast<std::uint8_t>(b0);
            return;
        }
        block[0] = static_cast<std::uint8_t>(b1);
        block[1] = static_cast<std::uint8_t>(b0);
        palette[0] = f1;
        palette[1] = f0;
        for (int i = 1; i <= 6; ++i)
            palette[i + 1] = (static_cast<float>(i) * f0 + static_cast<float>(7 - i) * f1) * kSeventh;
        positionIndex = kAlphaIndex8;
    } else {
        block[0] = static_cast<std::uint8_t>(b0);
        block[1] = static_cast<std::uint8_t>(b1);
        palette[0] = f0;
        palette[1] = f1;
        for (int i = 1; i <= 4; ++i)
            palette[i + 1] = (static_cast<float>(i) * f1 + static_cast<float>(5 - i) * f0) * kFifth;
        palette[6] = 0.0f;
        palette[7] = 1.0f;
        positionIndex = kAlphaIndex6;
    }
    const float last = static_cast<float>(steps - 1);
    const float s = palette[0] == palette[1] ? 0.0f : last / (palette[1] - palette[0]);

    std::uint64_t indices = 0;
    BlockDiffusion<float> diffusion(dither);
    for (int i = 0; i < 16; ++i) {
        // The pixel's own alpha, not the snapped one.
        const float a = diffusion.Carried(i, pixels[i].a);
        const float t = (a - palette[0]) * s;
        std::uint32_t index;
        if (t > 0.0f && t < last) {
            index = positionIndex[TruncateToInt(t + 0.5f)];
        } else if (t > 0.0f) {
            index = (steps == 6 && a >= (palette[1] + 1.0f) * 0.5f) ? 7 : 1;
        } else {
            index = (steps == 6 && a <= palette[0] * 0.5f) ? 6 : 0;
        }
        diffusion.Spread(i, a - palette[index]);
        indices |= std::uint64_t{index} << (3 * i);
    }
    for (int k = 0; k < 6; ++k) block[2 + k] = static_cast<std::uint8_t>(indices >> (8 * k));
}

}  // namespace

namespace {

void DecodeDxt1Portable(FloatPixel* pixels, const std::uint8_t* block) {
    const std::uint32_t c0 = Load16(block), c1 = Load16(block + 2);
    const FloatPixel p0 = ExpandColor565(c0), p1 = ExpandColor565(c1);
    const FloatPixel d{p1.r - p0.r, p1.g - p0.g, p1.b - p0.b, p1.a - p0.a};
    const auto along = [&](float f) {
        return FloatPixel{p0.r + d.r * f, p0.g + d.g * f, p0.b + d.b * f, p0.a + d.a * f};
    };
    FloatPixel palette[4] = {p0, p1, {}, {}};
    if (c0 > c1) {
        palette[2] = along(kThird);
        palette[3] = along(kTwoThirds);
    } else {
        palette[2] = along(0.5f);
        palette[3] = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    const std::uint32_t indices = Load32(block + 4);
    for (int i = 0; i < 16; ++i) pixels[i] = palette[(indices >> (2 * i)) & 3];
}

#if QV_KERNELS_X86
// The palette is built and stored whole pixels at a time, so that reading it
// back whole pixels at a time is fast. Each lane computes what
// ExpandColor565 and the portable steps compute.
void DecodeDxt1Sse2(FloatPixel* pixels, const std::uint8_t* block) {
    const std::uint32_t c0 = Load16(block), c1 = Load16(block + 2);
    const auto expand = [](std::uint32_t c) {
        const __m128i fields = _mm_setr_epi32(static_cast<int>((c >> 11) & 31), static_cast<int>((c >> 5) & 63),
                                              static_cast<int>(c & 31), 0);
        const __m128 scaled = _mm_mul_ps(_mm_cvtepi32_ps(fields), _mm_setr_ps(k1Over31, k1Over63, k1Over31, 0.0f));
        return _mm_add_ps(scaled, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
    };
    alignas(16) __m128 palette[4];
    const __m128 first = expand(c0);
    palette[0] = first;
    palette[1] = expand(c1);
    const __m128 step = _mm_sub_ps(palette[1], first);
    if (c0 > c1) {
        palette[2] = _mm_add_ps(first, _mm_mul_ps(step, _mm_set1_ps(kThird)));
        palette[3] = _mm_add_ps(first, _mm_mul_ps(step, _mm_set1_ps(kTwoThirds)));
    } else {
        palette[2] = _mm_add_ps(first, _mm_mul_ps(step, _mm_set1_ps(0.5f)));
        palette[3] = _mm_setzero_ps();
    }
    const std::uint32_t indices = Load32(block + 4);
    for (int i = 0; i < 16; ++i) _mm_storeu_ps(&pixels[i].r, palette[(indices >> (2 * i)) & 3]);
}
#endif

constexpr platform::KernelTable<Dxt1Decoder> kDxt1Variants = {
    &DecodeDxt1Portable,
#if QV_KERNELS_X86
    &DecodeDxt1Sse2,
#else
    nullptr,
#endif
    nullptr, nullptr, nullptr};

}  // namespace

Dxt1Decoder Dxt1DecoderVariant(platform::KernelSet set) { return kDxt1Variants[static_cast<int>(set)]; }

HRESULT DecodeDxt1Block(FloatPixel* pixels, const std::uint8_t* block) {
    static const Dxt1Decoder chosen = platform::ChooseKernel(kDxt1Variants);
    chosen(pixels, block);
    return S_OK;
}

HRESULT DecodeDxt3Block(FloatPixel* pixels, const std::uint8_t* block) {
    DecodeDxt1Block(pixels, block + 8);
    const std::uint32_t words[2] = {Load32(block), Load32(block + 4)};
    for (int i = 0; i < 16; ++i)
        pixels[i].a = static_cast<float>((words[i >> 3] >> (4 * (i & 7))) & 15) * k1Over15;
    return S_OK;
}

HRESULT DecodeDxt5Block(FloatPixel* pixels, const std::uint8_t* block) {
    DecodeDxt1Block(pixels, block + 8);
    const std::uint32_t alpha0 = block[0], alpha1 = block[1];
    float a[8];
    a[0] = static_cast<float>(alpha0) * k1Over255;
    a[1] = static_cast<float>(alpha1) * k1Over255;
    if (alpha1 >= alpha0) {
        for (int i = 1; i <= 4; ++i)
            a[i + 1] = (static_cast<float>(5 - i) * a[0] + static_cast<float>(i) * a[1]) * kFifth;
        a[6] = 0.0f;
        a[7] = 1.0f;
    } else {
        for (int i = 1; i <= 6; ++i)
            a[i + 1] = (static_cast<float>(7 - i) * a[0] + static_cast<float>(i) * a[1]) * kSeventh;
    }
    const auto load24 = [](const std::uint8_t* p) {
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    };
    const std::uint32_t half[2] = {load24(block + 2), load24(block + 5)};
    for (int i = 0; i < 16; ++i) pixels[i].a = a[(half[i >> 3] >> (3 * (i & 7))) & 7];
    return S_OK;
}

HRESULT DecodeDxt2Block(FloatPixel* pixels, const std::uint8_t* block) {
    DecodeDxt3Block(pixels, block);
    UnpremultiplyAlpha(pixels);
    return S_OK;
}

HRESULT DecodeDxt4Block(FloatPixel* pixels, const std::uint8_t* block) {
    DecodeDxt5Block(pixels, block);
    UnpremultiplyAlpha(pixels);
    return S_OK;
}

HRESULT EncodeDxt1Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality) {
    if (!dither) {
        EncodeColorBlock(block, pixels, true, false, quality);
        return S_OK;
    }
    // Alpha becomes 0 or 1 first, with its error diffused.
    FloatPixel copy[16];
    BlockDiffusion<float> diffusion(true);
    for (int i = 0; i < 16; ++i) {
        const float a = diffusion.Carried(i, pixels[i].a);
        const float q = Truncate(a + 0.5f);
        diffusion.Spread(i, a - q);
        copy[i] = {pixels[i].r, pixels[i].g, pixels[i].b, q};
    }
    EncodeColorBlock(block, copy, true, true, quality);
    return S_OK;
}

HRESULT EncodeDxt3Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality) {
    std::uint64_t nibbles = 0;
    BlockDiffusion<float> diffusion(dither);
    for (int i = 0; i < 16; ++i) {
        const float a = diffusion.Carried(i, pixels[i].a);
        const float q = Truncate(a * 15.0f + 0.5f);
        diffusion.Spread(i, a - q * k1Over15);
        const float stored = q > 0.0f ? (q < 15.0f ? q : 15.0f) : 0.0f;
        nibbles |= std::uint64_t{static_cast<std::uint32_t>(stored)} << (4 * i);
    }
    Store32(block, static_cast<std::uint32_t>(nibbles));
    Store32(block + 4, static_cast<std::uint32_t>(nibbles >> 32));
    EncodeColorBlock(block + 8, pixels, false, dither, quality);
    return S_OK;
}

HRESULT EncodeDxt5Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality) {
    EncodeColorBlock(block + 8, pixels, false, dither, quality);
    EncodeAlphaBlock(block, pixels, dither);
    return S_OK;
}

HRESULT EncodeDxt2Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality) {
    FloatPixel premultiplied[16];
    PremultiplyAlpha(pixels, premultiplied);
    return EncodeDxt3Block(block, premultiplied, dither, quality);
}

HRESULT EncodeDxt4Block(std::uint8_t* block, const FloatPixel* pixels, bool dither, BlockQuality quality) {
    FloatPixel premultiplied[16];
    PremultiplyAlpha(pixels, premultiplied);
    return EncodeDxt5Block(block, premultiplied, dither, quality);
}

}  // namespace qv::detail

// The wider colour search of the Normal and Best block qualities. Colours are
// handled on the 0..255 scale of the pictures they usually come from, and a
// candidate pair of 5:6:5 end points is judged by the squared RGB error of
// every pixel against its nearest palette colour, as a decoder shows it.
//
// This file is built without floating-point contraction, and every sum runs
// in pixel order, so the blocks are the same on every x86-64 processor.
#include "pixel/dxt_color_search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::detail {
namespace {

constexpr int kChannelMax[3] = {31, 63, 31};

// One candidate: end points A and B as 5:6:5 fields, and the number of
// palette positions (4, or 3 with the midpoint).
struct Ends {
    int a[3];
    int b[3];
};

inline bool operator==(const Ends& x, const Ends& y) {
    return x.a[0] == y.a[0] && x.a[1] == y.a[1] && x.a[2] == y.a[2] && x.b[0] == y.b[0] && x.b[1] == y.b[1] &&
           x.b[2] == y.b[2];
}

// The pixels that take part in the fit (all, or the opaque ones of a DXT1
// block), channel by channel on the 0..255 scale.
struct Colors {
    alignas(16) float c[3][16];
    int count = 0;
    int where[16];  // pixel number of each entry
};

inline float Clamp255(float v) {
    // A value that is not a number counts as 0.
    v = v > 0.0f ? v : 0.0f;
    return v < 255.0f ? v : 255.0f;
}

// A 5- or 6-bit field as decoders expand it to a byte: the bits repeated.
inline int ExpandInt(int field, int channel) {
    return channel == 1 ? (field << 2) | (field >> 4) : (field << 3) | (field >> 2);
}

inline int Quantize(float v, int channel) {
    const float max = static_cast<float>(kChannelMax[channel]);
    return static_cast<int>(Clamp255(v) * (max / 255.0f) + 0.5f);
}

inline std::uint32_t Pack(const int* f) {
    return static_cast<std::uint32_t>((f[0] << 11) | (f[1] << 5) | f[2]);
}

// Fraction of the way from A to B of each palette position.
constexpr float kFraction4[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
constexpr float kFraction3[3] = {0.0f, 0.5f, 1.0f};

inline const float* Fractions(int steps) { return steps == 4 ? kFraction4 : kFraction3; }

// The palette by the published integer formulas: thirds and halves rounded
// down.
void BuildPalette(const Ends& e, int steps, float (&palette)[3][4]) {
    for (int ch = 0; ch < 3; ++ch) {
        const int lo = ExpandInt(e.a[ch], ch), hi = ExpandInt(e.b[ch], ch);
        palette[ch][0] = static_cast<float>(lo);
        if (steps == 4) {
            palette[ch][1] = static_cast<float>((2 * lo + hi) / 3);
            palette[ch][2] = static_cast<float>((lo + 2 * hi) / 3);
            palette[ch][3] = static_cast<float>(hi);
        } else {
            palette[ch][1] = static_cast<float>((lo + hi) / 2);
            palette[ch][2] = static_cast<float>(hi);
            palette[ch][3] = static_cast<float>(hi);
        }
    }
}

#if defined(__SSE2__)
// Squared distances of four pixels to palette position k, each lane as the
// portable loop computes it: (dr * dr + dg * dg) + db * db.
inline __m128 DistancesTo(__m128 r, __m128 g, __m128 b, const float (&palette)[3][4], int k) {
    const __m128 dr = _mm_sub_ps(r, _mm_set1_ps(palette[0][k]));
    const __m128 dg = _mm_sub_ps(g, _mm_set1_ps(palette[1][k]));
    const __m128 db = _mm_sub_ps(b, _mm_set1_ps(palette[2][k]));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
}
#endif

// Nearest palette position of every pixel (the lowest position winning ties)
// and the summed squared error.
float Evaluate(const Colors& x, const Ends& e, int steps, std::uint8_t* positions) {
    float palette[3][4];
    BuildPalette(e, steps, palette);
    // All 16 lanes at once; the lanes past `count` repeat a pixel and are
    // left out of the sum. The vector form computes each lane exactly as the
    // portable loop does: (dr * dr + dg * dg) + db * db, the lower position
    // kept on ties.
    alignas(16) float best[16];
    alignas(16) std::int32_t position[16];
#if defined(__SSE2__)
    for (int i = 0; i < 16; i += 4) {
        const __m128 r = _mm_load_ps(&x.c[0][i]), g = _mm_load_ps(&x.c[1][i]), b = _mm_load_ps(&x.c[2][i]);
        __m128 nearest = _mm_setzero_ps();
        __m128i at = _mm_setzero_si128();
        for (int k = 0; k < steps; ++k) {
            const __m128 d = DistancesTo(r, g, b, palette, k);
            if (k == 0) {
                nearest = d;
                continue;
            }
            const __m128 closer = _mm_cmplt_ps(d, nearest);
            nearest = _mm_or_ps(_mm_and_ps(closer, d), _mm_andnot_ps(closer, nearest));
            const __m128i mask = _mm_castps_si128(closer);
            at = _mm_or_si128(_mm_and_si128(mask, _mm_set1_epi32(k)), _mm_andnot_si128(mask, at));
        }
        _mm_store_ps(&best[i], nearest);
        _mm_store_si128(reinterpret_cast<__m128i*>(&position[i]), at);
    }
#else
    for (int i = 0; i < 16; ++i) {
        const float dr = x.c[0][i] - palette[0][0], dg = x.c[1][i] - palette[1][0], db = x.c[2][i] - palette[2][0];
        best[i] = dr * dr + dg * dg + db * db;
        position[i] = 0;
    }
    for (int k = 1; k < steps; ++k) {
        const float pr = palette[0][k], pg = palette[1][k], pb = palette[2][k];
        for (int i = 0; i < 16; ++i) {
            const float dr = x.c[0][i] - pr, dg = x.c[1][i] - pg, db = x.c[2][i] - pb;
            const float d = dr * dr + dg * dg + db * db;
            if (d < best[i]) {
                best[i] = d;
                position[i] = k;
            }
        }
    }
#endif
    float total = 0.0f;
    for (int i = 0; i < x.count; ++i) {
        positions[i] = static_cast<std::uint8_t>(position[i]);
        total += best[i];
    }
    return total;
}

// The error Evaluate finds, without the positions, and cut short once the
// sum in pixel order reaches `limit` (its terms are never negative, so the
// full sum could only be larger): a quick rejection of a candidate that
// cannot beat the best so far. Below `limit` the value is Evaluate's, bit for
// bit: each pixel's nearest distance is the same, and the sum the same.
float ErrorUpTo(const Colors& x, const Ends& e, int steps, float limit) {
    float palette[3][4];
    BuildPalette(e, steps, palette);
    alignas(16) float best[16];
    float total = 0.0f;
    for (int i = 0; i < 16; i += 4) {
        if (i >= x.count) break;
#if defined(__SSE2__)
        const __m128 r = _mm_load_ps(&x.c[0][i]), g = _mm_load_ps(&x.c[1][i]), b = _mm_load_ps(&x.c[2][i]);
        __m128 nearest = _mm_setzero_ps();
        for (int k = 0; k < steps; ++k) {
            const __m128 d = DistancesTo(r, g, b, palette, k);
            nearest = k == 0 ? d : _mm_min_ps(d, nearest);
        }
        _mm_store_ps(&best[i], nearest);
#else
        for (int p = i; p < i + 4; ++p) {
            for (int k = 0; k < steps; ++k) {
                const float dr = x.c[0][p] - palette[0][k], dg = x.c[1][p] - palette[1][k],
                            db = x.c[2][p] - palette[2][k];
                const float d = dr * dr + dg * dg + db * db;
                best[p] = k == 0 || d < best[p] ? d : best[p];
            }
        }
#endif
        const int end = i + 4 < x.count ? i + 4 : x.count;
        for (int p = i; p < end; ++p) total += best[p];
        if (!(total < limit)) return total;
    }
    return total;
}

// End points that minimise the squared error with every pixel held at its
// palette position; false when all pixels share one position.
bool LeastSquares(const Colors& x, const std::uint8_t* positions, int steps, float* a, float* b) {
    const float* f = Fractions(steps);
    float aa = 0.0f, ab = 0.0f, bb = 0.0f;
    float ax[3] = {0.0f, 0.0f, 0.0f}, bx[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < x.count; ++i) {
        const float wh = f[positions[i]], wl = 1.0f - wh;
        aa += wl * wl;
        ab += wl * wh;
        bb += wh * wh;
        for (int ch = 0; ch < 3; ++ch) {
            ax[ch] += wl * x.c[ch][i];
            bx[ch] += wh * x.c[ch][i];
        }
    }
    const float det = aa * bb - ab * ab;
    if (!(det > 1e-4f)) return false;
    const float inverse = 1.0f / det;
    for (int ch = 0; ch < 3; ++ch) {
        a[ch] = (bb * ax[ch] - ab * bx[ch]) * inverse;
        b[ch] = (aa * bx[ch] - ab * ax[ch]) * inverse;
    }
    return true;
}

Ends QuantizeEnds(const float* a, const float* b) {
    Ends e;
    for (int ch = 0; ch < 3; ++ch) {
        e.a[ch] = Quantize(a[ch], ch);
        e.b[ch] = Quantize(b[ch], ch);
    }
    return e;
}

// The best candidate so far with the positions of its pixels.
struct Best {
    Ends ends{};
    int steps = 4;
    float error = 0.0f;
    bool valid = false;
    std::uint8_t positions[16]{};

    // Evaluates a candidate and keeps it when its error is lower.
    bool Try(const Colors& x, const Ends& e, int s) {
        if (valid && !(ErrorUpTo(x, e, s, error) < error)) return false;
        std::uint8_t trial[16];
        const float err = Evaluate(x, e, s, trial);
        ends = e;
        steps = s;
        error = err;
        valid = true;
        std::memcpy(positions, trial, sizeof(trial));
        return true;
    }
};

// Least-squares rounds from the current best of `steps` positions: refit the
// end points to the positions, quantise, keep while the error falls.
void Refine(const Colors& x, Best& best, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        float a[3], b[3];
        if (!LeastSquares(x, best.positions, best.steps, a, b)) return;
        const Ends e = QuantizeEnds(a, b);
        if (e == best.ends || !best.Try(x, e, best.steps)) return;
    }
}

// The principal axis of the colours by power iteration on their covariance;
// false when the colours do not spread.
bool PrincipalAxis(const Colors& x, float* mean, float* axis) {
    const float n = static_cast<float>(x.count);
    for (int ch = 0; ch < 3; ++ch) {
        float sum = 0.0f;
        for (int i = 0; i < x.count; ++i) sum += x.c[ch][i];
        mean[ch] = sum / n;
    }
    float cov[6] = {0, 0, 0, 0, 0, 0};  // rr, rg, rb, gg, gb, bb
    for (int i = 0; i < x.count; ++i) {
        const float r = x.c[0][i] - mean[0], g = x.c[1][i] - mean[1], b = x.c[2][i] - mean[2];
        cov[0] += r * r;
        cov[1] += r * g;
        cov[2] += r * b;
        cov[3] += g * g;
        cov[4] += g * b;
        cov[5] += b * b;
    }
    // Start from the row of the channel that varies most.
    float v[3];
    if (cov[0] >= cov[3] && cov[0] >= cov[5]) {
        v[0] = cov[0], v[1] = cov[1], v[2] = cov[2];
    } else if (cov[3] >= cov[5]) {
        v[0] = cov[1], v[1] = cov[3], v[2] = cov[4];
    } else {
        v[0] = cov[2], v[1] = cov[4], v[2] = cov[5];
    }
    for (int iteration = 0; iteration < 4; ++iteration) {
        const float r = cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2];
        const float g = cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2];
        const float b = cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2];
        float m = r < 0.0f ? -r : r;
        const float mg = g < 0.0f ? -g : g, mb = b < 0.0f ? -b : b;
        m = mg > m ? mg : m;
        m = mb > m ? mb : m;
        if (!(m > 1e-12f)) return false;
        const float inverse = 1.0f / m;
        v[0] = r * inverse, v[1] = g * inverse, v[2] = b * inverse;
    }
    const float length = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (!(length > 0.0f)) return false;
    axis[0] = v[0], axis[1] = v[1], axis[2] = v[2];
    return true;
}

// Position of each pixel along the axis.
void Project(const Colors& x, const float* mean, const float* axis, float* t) {
    for (int i = 0; i < x.count; ++i)
        t[i] = (x.c[0][i] - mean[0]) * axis[0] + (x.c[1][i] - mean[1]) * axis[1] + (x.c[2][i] - mean[2]) * axis[2];
}

// End points at the ends of the colours' spread along the axis.
Ends AxisEnds(const Colors& x, const float* mean, const float* axis, const float* t) {
    float lo = t[0], hi = t[0];
    for (int i = 1; i < x.count; ++i) {
        lo = t[i] < lo ? t[i] : lo;
        hi = t[i] > hi ? t[i] : hi;
    }
    const float length = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    float a[3], b[3];
    for (int ch = 0; ch < 3; ++ch) {
        a[ch] = mean[ch] + axis[ch] * (lo / length);
        b[ch] = mean[ch] + axis[ch] * (hi / length);
    }
    return QuantizeEnds(a, b);
}

// For one 8-bit value and one channel: the fields A, B whose palette colour at
// a given fraction from A to B comes closest to it.
struct SolidEntry {
    std::uint8_t a, b;
};

struct SolidTables {
    SolidEntry third[3][256];  // one third of the way (four positions)
    SolidEntry half[3][256];   // halfway (three positions)
    SolidTables() {
        for (int ch = 0; ch < 3; ++ch) {
            const int max = kChannelMax[ch];
            for (int v = 0; v < 256; ++v) {
                const float target = static_cast<float>(v);
                float bestThird = 1e9f, bestHalf = 1e9f;
                for (int a = 0; a <= max; ++a) {
                    for (int b = 0; b <= max; ++b) {
                        const int lo = ExpandInt(a, ch), hi = ExpandInt(b, ch);
                        const float third = static_cast<float>((2 * lo + hi) / 3) - target;
                        const float half = static_cast<float>((lo + hi) / 2) - target;
                        // Closer end points first among equals: fewer surprises
                        // where decoders round the palette differently.
                        if (third * third < bestThird) {
                            bestThird = third * third;
                            this->third[ch][v] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
                        }
                        if (half * half < bestHalf) {
                            bestHalf = half * half;
                            this->half[ch][v] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
                        }
                    }
                }
            }
        }
    }
};

const SolidTables& Solid() {
    static const SolidTables tables;
    return tables;
}

// End points whose palette holds the colour of a one-colour block closely.
Ends SolidEnds(const Colors& x, int steps) {
    const SolidTables& tables = Solid();
    Ends e;
    for (int ch = 0; ch < 3; ++ch) {
        const int v = static_cast<int>(x.c[ch][0] + 0.5f);
        const SolidEntry entry = steps == 4 ? tables.third[ch][v] : tables.half[ch][v];
        e.a[ch] = entry.a;
        e.b[ch] = entry.b;
    }
    return e;
}

constexpr int kWalkPasses = 8;

// A walk of the end points, kept while the error falls: each pass tries one
// step up and down in each channel of either end point, and of both end
// points together (the palette moving or stretching in that channel).
void Walk(const Colors& x, Best& best, int passes) {
    // Steps of A and B in one channel.
    constexpr int kMoves[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    for (int pass = 0; pass < passes; ++pass) {
        bool moved = false;
        for (int ch = 0; ch < 3; ++ch) {
            for (const auto& move : kMoves) {
                Ends e = best.ends;
                e.a[ch] += move[0];
                e.b[ch] += move[1];
                if (e.a[ch] < 0 || e.a[ch] > kChannelMax[ch] || e.b[ch] < 0 || e.b[ch] > kChannelMax[ch]) continue;
                if (best.Try(x, e, best.steps)) moved = true;
            }
        }
        // The same brightness step in every channel of one end point (two
        // 6-bit green steps make one 5-bit step).
        for (int end = 0; end < 2; ++end) {
            for (int sign = -1; sign <= 1; sign += 2) {
                Ends e = best.ends;
                int* f = end == 0 ? e.a : e.b;
                f[0] += sign;
                f[1] += 2 * sign;
                f[2] += sign;
                if (f[0] < 0 || f[0] > 31 || f[1] < 0 || f[1] > 63 || f[2] < 0 || f[2] > 31) continue;
                if (best.Try(x, e, best.steps)) moved = true;
            }
        }
        if (!moved) return;
    }
}

// The steps of one end point tried together with any step of the other: one
// step up or down in any set of its channels, all the same way (the colour
// growing lighter or darker in those channels), or none.
struct EndSteps {
    int delta[15][3];
    EndSteps() {
        for (int ch = 0; ch < 3; ++ch) delta[0][ch] = 0;
        int n = 1;
        for (int sign = 1; sign >= -1; sign -= 2)
            for (int channels = 1; channels < 8; ++channels, ++n)
                for (int ch = 0; ch < 3; ++ch) delta[n][ch] = (channels >> ch & 1) != 0 ? sign : 0;
    }
};

// Every pair of such steps of the two end points from where they stand, the
// best kept. It finds moves in several channels at once that a walk of single
// steps cannot see. Each channel's squared distances of the pixels to its
// palette entries depend only on that channel's two fields, so they are
// computed once for the nine field pairs around the end points, and every
// candidate adds them up as Evaluate does, (dr * dr + dg * dg) + db * db, so
// its error is Evaluate's to the bit; a candidate whose sum in pixel order
// reaches the best error is dropped early.
void StepPairs(const Colors& x, Best& best) {
    static const EndSteps moves;
    const Ends centre = best.ends;
    const int steps = best.steps;
    // squares[ch][step of A + 1][step of B + 1][palette position][pixel]
    alignas(16) float squares[3][3][3][4][16];
    bool inside[3][3][3];
    for (int ch = 0; ch < 3; ++ch) {
        for (int da = 0; da < 3; ++da) {
            for (int db = 0; db < 3; ++db) {
                const int fa = centre.a[ch] + da - 1, fb = centre.b[ch] + db - 1;
                inside[ch][da][db] = fa >= 0 && fa <= kChannelMax[ch] && fb >= 0 && fb <= kChannelMax[ch];
                if (!inside[ch][da][db]) continue;
                Ends e = centre;
                e.a[ch] = fa;
                e.b[ch] = fb;
                float palette[3][4];
                BuildPalette(e, steps, palette);
                for (int k = 0; k < steps; ++k) {
                    for (int i = 0; i < 16; ++i) {
                        const float d = x.c[ch][i] - palette[ch][k];
                        squares[ch][da][db][k][i] = d * d;
                    }
                }
            }
        }
    }
    Ends chosen = centre;
    float chosenError = best.error;
    for (const auto& da : moves.delta) {
        for (const auto& db : moves.delta) {
            const int ia[3] = {da[0] + 1, da[1] + 1, da[2] + 1}, ib[3] = {db[0] + 1, db[1] + 1, db[2] + 1};
            if (!inside[0][ia[0]][ib[0]] || !inside[1][ia[1]][ib[1]] || !inside[2][ia[2]][ib[2]]) continue;
            if (ia[0] == 1 && ia[1] == 1 && ia[2] == 1 && ib[0] == 1 && ib[1] == 1 && ib[2] == 1) continue;
            const float(*r)[16] = squares[0][ia[0]][ib[0]];
            const float(*g)[16] = squares[1][ia[1]][ib[1]];
            const float(*b)[16] = squares[2][ia[2]][ib[2]];
            float total = 0.0f;
            alignas(16) float nearest[4];
            for (int i = 0; i < x.count && total < chosenError; i += 4) {
#if defined(__SSE2__)
                __m128 n = _mm_add_ps(_mm_add_ps(_mm_load_ps(&r[0][i]), _mm_load_ps(&g[0][i])), _mm_load_ps(&b[0][i]));
                for (int k = 1; k < steps; ++k)
                    n = _mm_min_ps(
                        _mm_add_ps(_mm_add_ps(_mm_load_ps(&r[k][i]), _mm_load_ps(&g[k][i])), _mm_load_ps(&b[k][i])),
                        n);
                _mm_store_ps(nearest, n);
#else
                for (int l = 0; l < 4; ++l) {
                    nearest[l] = r[0][i + l] + g[0][i + l] + b[0][i + l];
                    for (int k = 1; k < steps; ++k) {
                        const float d = r[k][i + l] + g[k][i + l] + b[k][i + l];
                        nearest[l] = d < nearest[l] ? d : nearest[l];
                    }
                }
#endif
                const int end = i + 4 < x.count ? 4 : x.count - i;
                for (int l = 0; l < end; ++l) total += nearest[l];
            }
            if (total < chosenError) {
                chosenError = total;
                for (int ch = 0; ch < 3; ++ch) {
                    chosen.a[ch] = centre.a[ch] + da[ch];
                    chosen.b[ch] = centre.b[ch] + db[ch];
                }
            }
        }
    }
    if (!(chosen == centre)) best.Try(x, chosen, steps);
}

// A block of exactly two colours: each colour is given one palette position,
// for every pair of positions, and with the positions held every channel's
// error depends on that channel's two fields alone. The end points through
// the two colours at those positions are found, and in each channel every
// pair of fields within `kTwoColorReach` steps of them is tried. This reaches
// end points away from the colours, whose thirds or halves hold the colours
// more closely than the 5:6:5 grid does, which the walk's single steps miss.
constexpr int kTwoColorReach = 2;

void TwoColorFit(const Colors& x, Best& best, int steps) {
    // The two colours and how many pixels have each.
    float colour[2][3];
    float weight[2] = {0.0f, 0.0f};
    for (int ch = 0; ch < 3; ++ch) colour[0][ch] = x.c[ch][0];
    int second = -1;
    for (int i = 0; i < x.count; ++i) {
        const bool first = x.c[0][i] == colour[0][0] && x.c[1][i] == colour[0][1] && x.c[2][i] == colour[0][2];
        if (!first && second < 0) {
            second = i;
            for (int ch = 0; ch < 3; ++ch) colour[1][ch] = x.c[ch][i];
        }
        if (!first && !(x.c[0][i] == colour[1][0] && x.c[1][i] == colour[1][1] && x.c[2][i] == colour[1][2]))
            return;  // a third colour
        weight[first ? 0 : 1] += 1.0f;
    }
    if (second < 0) return;
    const float* f = Fractions(steps);
    for (int p = 0; p < steps; ++p) {
        for (int q = p + 1; q < steps; ++q) {
            Ends e;
            for (int ch = 0; ch < 3; ++ch) {
                // lo + f[p] * (hi - lo) = colour 0, lo + f[q] * (hi - lo) = colour 1.
                const float spread = (colour[1][ch] - colour[0][ch]) / (f[q] - f[p]);
                const float lo = colour[0][ch] - f[p] * spread, hi = lo + spread;
                const int a0 = Quantize(lo, ch), b0 = Quantize(hi, ch);
                float bestError = 0.0f;
                bool found = false;
                for (int a = a0 - kTwoColorReach; a <= a0 + kTwoColorReach; ++a) {
                    if (a < 0 || a > kChannelMax[ch]) continue;
                    for (int b = b0 - kTwoColorReach; b <= b0 + kTwoColorReach; ++b) {
                        if (b < 0 || b > kChannelMax[ch]) continue;
                        const int lo8 = ExpandInt(a, ch), hi8 = ExpandInt(b, ch);
                        const auto entry = [&](int position) {
                            if (position == 0) return lo8;
                            if (position == steps - 1) return hi8;
                            if (steps == 3) return (lo8 + hi8) / 2;
                            return position == 1 ? (2 * lo8 + hi8) / 3 : (lo8 + 2 * hi8) / 3;
                        };
                        const float d0 = colour[0][ch] - static_cast<float>(entry(p));
                        const float d1 = colour[1][ch] - static_cast<float>(entry(q));
                        const float error = weight[0] * d0 * d0 + weight[1] * d1 * d1;
                        if (!found || error < bestError) {
                            bestError = error;
                            e.a[ch] = a;
                            e.b[ch] = b;
                            found = true;
                        }
                    }
                }
                if (!found) {
                    e.a[ch] = a0 < 0 ? 0 : (a0 > kChannelMax[ch] ? kChannelMax[ch] : a0);
                    e.b[ch] = b0 < 0 ? 0 : (b0 > kChannelMax[ch] ? kChannelMax[ch] : b0);
                }
            }
            best.Try(x, e, steps);
        }
    }
}

// One pass of the steps that pay most for their cost: either end point's
// green (the finest and weightiest channel) one step up or down.
void ShortWalk(const Colors& x, Best& best) {
    for (int end = 0; end < 2; ++end) {
        for (int sign = -1; sign <= 1; sign += 2) {
            Ends e = best.ends;
            int& green = end == 0 ? e.a[1] : e.b[1];
            green += sign;
            if (green < 0 || green > 63) continue;
            best.Try(x, e, best.steps);
        }
    }
}

// Every way of cutting the pixels, ordered along the axis, into runs of
// consecutive palette positions, scored by the error left by the cut's
// least-squares end points before quantisation. Pixels of equal colour are
// merged first, so blocks of few colours have few cuts. Fills up to
// `wanted` candidates, best first; returns how many.
constexpr int kMostClusterColors = 16;
constexpr int kFewClusterColors = 10;
// Best walks the three-colour end points of an opaque block too when their
// error before the walk is within this factor of the four colours'.
constexpr float kWalkBothWithin = 3.0f;
// Best tries the three-colour mode on an opaque block only when it has at
// most this many colours: there it often wins (two colours and their
// midpoint), while on blocks of many colours it seldom pays for its search.
constexpr int kOpaqueThreeColorsUpTo = 4;

int ClusterFit(const Colors& x, const float* t, int steps, Ends* result, int wanted) {
    int order[16];
    for (int i = 0; i < x.count; ++i) order[i] = i;
    // Insertion sort: stable, so equal positions keep pixel order.
    for (int i = 1; i < x.count; ++i) {
        const int v = order[i];
        int j = i;
        while (j > 0 && t[order[j - 1]] > t[v]) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = v;
    }
    // Distinct colours in that order, with their counts, as prefix sums.
    float prefix[17][3];
    float counts[17];
    prefix[0][0] = prefix[0][1] = prefix[0][2] = 0.0f;
    counts[0] = 0.0f;
    int n = 0;
    for (int i = 0; i < x.count; ++i) {
        const int p = order[i];
        // Equal colours have equal positions, so they usually follow each
        // other; where they do not, they stay runs of their own.
        if (i > 0) {
            const int last = order[i - 1];
            if (x.c[0][p] == x.c[0][last] && x.c[1][p] == x.c[1][last] && x.c[2][p] == x.c[2][last]) {
                for (int ch = 0; ch < 3; ++ch) prefix[n][ch] += x.c[ch][p];
                counts[n] += 1.0f;
                continue;
            }
        }
        for (int ch = 0; ch < 3; ++ch) prefix[n + 1][ch] = prefix[n][ch] + x.c[ch][p];
        counts[n + 1] = counts[n] + 1.0f;
        ++n;
    }

    // With many distinct colours the cuts cost more than they win over the
    // walk that follows.
    if (n > kMostClusterColors) return 0;
    // Many colours: the cuts are costly and their runners-up seldom win over
    // the steps that follow.
    if (n > kFewClusterColors) wanted = 1;

    struct Scored {
        float num, det;
        float aa, ab, bb, ax[3], bx[3];
    };
    Scored top[4];
    int kept = 0;
    if (wanted > 4) wanted = 4;
    const auto consider = [&](float aa, float ab, float bb, const float* ax, const float* bx) {
        const float det = aa * bb - ab * ab;
        if (!(det > 1e-4f)) return;
        const float xx = ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2];
        const float yy = bx[0] * bx[0] + bx[1] * bx[1] + bx[2] * bx[2];
        const float xy = ax[0] * bx[0] + ax[1] * bx[1] + ax[2] * bx[2];
        const float num = bb * xx - 2.0f * ab * xy + aa * yy;
        const auto better = [&](const Scored& other) { return num * other.det > other.num * det; };
        int at = kept < wanted ? kept : wanted;
        if (at == wanted && !better(top[wanted - 1])) return;
        while (at > 0 && better(top[at - 1])) {
            if (at < wanted) top[at] = top[at - 1];
            --at;
        }
        top[at] = {num, det, aa, ab, bb, {ax[0], ax[1], ax[2]}, {bx[0], bx[1], bx[2]}};
        if (kept < wanted) ++kept;
    };
    const float* total = prefix[n];
    const float all = counts[n];
    if (steps == 4) {
#if defined(__SSE2__)
        // Four cuts k at a time. Each lane computes what the portable loop
        // below computes for its k; lanes that may beat the kept cuts go to
        // `consider` one by one, in the order of k, so the choice is the same.
        alignas(16) float countsAt[20];
        alignas(16) float prefixAt[3][20];
        for (int k = 0; k < 20; ++k) {
            const int at = k <= n ? k : n;
            countsAt[k] = counts[at];
            for (int ch = 0; ch < 3; ++ch) prefixAt[ch][k] = prefix[at][ch];
        }
        const __m128 ninth = _mm_set1_ps(1.0f / 9.0f), twoNinths = _mm_set1_ps(2.0f / 9.0f),
                     third = _mm_set1_ps(1.0f / 3.0f), two = _mm_set1_ps(2.0f), four = _mm_set1_ps(4.0f);
        for (int i = 0; i <= n; ++i) {
            for (int j = i; j <= n; ++j) {
                const float n0 = counts[i], n1 = counts[j] - counts[i];
                const __m128 vn0 = _mm_set1_ps(n0), vn1 = _mm_set1_ps(n1);
                for (int k = j; k <= n; k += 4) {
                    const __m128 ck = _mm_loadu_ps(&countsAt[k]);
                    const __m128 n2 = _mm_sub_ps(ck, _mm_set1_ps(counts[j]));
                    const __m128 n3 = _mm_sub_ps(_mm_set1_ps(all), ck);
                    const __m128 aa = _mm_add_ps(vn0, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(four, vn1), n2), ninth));
                    const __m128 ab = _mm_mul_ps(_mm_add_ps(vn1, n2), twoNinths);
                    const __m128 bb = _mm_add_ps(_mm_mul_ps(_mm_add_ps(vn1, _mm_mul_ps(four, n2)), ninth), n3);
                    __m128 ax[3], bx[3];
                    for (int ch = 0; ch < 3; ++ch) {
                        const __m128 pk = _mm_loadu_ps(&prefixAt[ch][k]);
                        const __m128 s0 = _mm_set1_ps(prefix[i][ch]);
                        const __m128 s1 = _mm_set1_ps(prefix[j][ch] - prefix[i][ch]);
                        const __m128 s2 = _mm_sub_ps(pk, _mm_set1_ps(prefix[j][ch]));
                        const __m128 s3 = _mm_sub_ps(_mm_set1_ps(total[ch]), pk);
                        ax[ch] = _mm_add_ps(s0, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(two, s1), s2), third));
                        bx[ch] = _mm_add_ps(_mm_mul_ps(_mm_add_ps(s1, _mm_mul_ps(two, s2)), third), s3);
                    }
                    const __m128 det = _mm_sub_ps(_mm_mul_ps(aa, bb), _mm_mul_ps(ab, ab));
                    const __m128 xx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax[0], ax[0]), _mm_mul_ps(ax[1], ax[1])),
                                                 _mm_mul_ps(ax[2], ax[2]));
                    const __m128 yy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(bx[0], bx[0]), _mm_mul_ps(bx[1], bx[1])),
                                                 _mm_mul_ps(bx[2], bx[2]));
                    const __m128 xy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax[0], bx[0]), _mm_mul_ps(ax[1], bx[1])),
                                                 _mm_mul_ps(ax[2], bx[2]));
                    const __m128 num = _mm_add_ps(
                        _mm_sub_ps(_mm_mul_ps(bb, xx), _mm_mul_ps(_mm_mul_ps(two, ab), xy)), _mm_mul_ps(aa, yy));
                    __m128 wanted4 = _mm_cmpgt_ps(det, _mm_set1_ps(1e-4f));
                    if (kept == wanted) {
                        const Scored& last = top[wanted - 1];
                        wanted4 = _mm_and_ps(wanted4, _mm_cmpgt_ps(_mm_mul_ps(num, _mm_set1_ps(last.det)),
                                                                   _mm_mul_ps(_mm_set1_ps(last.num), det)));
                    }
                    int lanes = _mm_movemask_ps(wanted4);
                    if (lanes == 0) continue;
                    alignas(16) float laneAa[4], laneAb[4], laneBb[4], laneAx[3][4], laneBx[3][4];
                    _mm_store_ps(laneAa, aa);
                    _mm_store_ps(laneAb, ab);
                    _mm_store_ps(laneBb, bb);
                    for (int ch = 0; ch < 3; ++ch) {
                        _mm_store_ps(laneAx[ch], ax[ch]);
                        _mm_store_ps(laneBx[ch], bx[ch]);
                    }
                    for (int l = 0; l < 4 && k + l <= n; ++l) {
                        if ((lanes & (1 << l)) == 0) continue;
                        const float a3[3] = {laneAx[0][l], laneAx[1][l], laneAx[2][l]};
                        const float b3[3] = {laneBx[0][l], laneBx[1][l], laneBx[2][l]};
                        consider(laneAa[l], laneAb[l], laneBb[l], a3, b3);
                    }
                }
            }
        }
#else
        for (int i = 0; i <= n; ++i) {
            for (int j = i; j <= n; ++j) {
                for (int k = j; k <= n; ++k) {
                    const float n0 = counts[i], n1 = counts[j] - counts[i], n2 = counts[k] - counts[j],
                                n3 = all - counts[k];
                    const float aa = n0 + (4.0f * n1 + n2) * (1.0f / 9.0f);
                    const float ab = (n1 + n2) * (2.0f / 9.0f);
                    const float bb = (n1 + 4.0f * n2) * (1.0f / 9.0f) + n3;
                    float ax[3], bx[3];
                    for (int ch = 0; ch < 3; ++ch) {
                        const float s0 = prefix[i][ch], s1 = prefix[j][ch] - prefix[i][ch],
                                    s2 = prefix[k][ch] - prefix[j][ch], s3 = total[ch] - prefix[k][ch];
                        ax[ch] = s0 + (2.0f * s1 + s2) * (1.0f / 3.0f);
                        bx[ch] = (s1 + 2.0f * s2) * (1.0f / 3.0f) + s3;
                    }
                    consider(aa, ab, bb, ax, bx);
                }
            }
        }
#endif
    } else {
        for (int i = 0; i <= n; ++i) {
            for (int j = i; j <= n; ++j) {
                const float n0 = counts[i], n1 = counts[j] - counts[i], n2 = all - counts[j];
                const float aa = n0 + n1 * 0.25f, ab = n1 * 0.25f, bb = n1 * 0.25f + n2;
                float ax[3], bx[3];
                for (int ch = 0; ch < 3; ++ch) {
                    const float s0 = prefix[i][ch], s1 = prefix[j][ch] - prefix[i][ch], s2 = total[ch] - prefix[j][ch];
                    ax[ch] = s0 + s1 * 0.5f;
                    bx[ch] = s1 * 0.5f + s2;
                }
                consider(aa, ab, bb, ax, bx);
            }
        }
    }
    for (int c = 0; c < kept; ++c) {
        const Scored& k = top[c];
        const float inverse = 1.0f / k.det;
        float a[3], b[3];
        for (int ch = 0; ch < 3; ++ch) {
            a[ch] = (k.bb * k.ax[ch] - k.ab * k.bx[ch]) * inverse;
            b[ch] = (k.aa * k.bx[ch] - k.ab * k.ax[ch]) * inverse;
        }
        result[c] = QuantizeEnds(a, b);
    }
    return kept;
}

// Searches end points with `steps` positions into `best`.
void Search(const Colors& x, int steps, bool solid, bool axisFound, const float* mean, const float* axis,
            const float* t, BlockQuality quality, Best& best) {
    if (solid) {
        best.Try(x, SolidEnds(x, steps), steps);
        return;
    }
    const bool thorough = quality == BlockQuality::Best;
    Best local;
    if (axisFound) local.Try(x, AxisEnds(x, mean, axis, t), steps);
    if (!local.valid) {
        // No axis: the colours barely differ; the first pixel stands for all.
        float a[3] = {x.c[0][0], x.c[1][0], x.c[2][0]};
        local.Try(x, QuantizeEnds(a, a), steps);
    }
    Refine(x, local, thorough ? 8 : 2);
    if (thorough && axisFound) {
        Ends clustered[4];
        const int found = ClusterFit(x, t, steps, clustered, 4);
        for (int c = 0; c < found; ++c) {
            Best fromClusters;
            fromClusters.Try(x, clustered[c], steps);
            Refine(x, fromClusters, 4);
            if (fromClusters.error < local.error) local = fromClusters;
        }
    }
    if (!best.valid || local.error < best.error) best = local;
}

// How many different colours the pixels have.
int DistinctColors(const Colors& x) {
    int distinct = 0;
    for (int i = 0; i < x.count; ++i) {
        bool seen = false;
        for (int j = 0; j < i && !seen; ++j)
            seen = x.c[0][i] == x.c[0][j] && x.c[1][i] == x.c[1][j] && x.c[2][i] == x.c[2][j];
        distinct += seen ? 0 : 1;
    }
    return distinct;
}

}  // namespace

void SearchColorBlock(std::uint8_t* block, const FloatPixel* pixels, bool transparent, BlockQuality quality) {
    Colors x;
    bool clear[16];
    for (int i = 0; i < 16; ++i) {
        clear[i] = transparent && pixels[i].a < 0.5f;
        if (clear[i]) continue;
        x.c[0][x.count] = Clamp255(pixels[i].r * 255.0f);
        x.c[1][x.count] = Clamp255(pixels[i].g * 255.0f);
        x.c[2][x.count] = Clamp255(pixels[i].b * 255.0f);
        x.where[x.count] = i;
        ++x.count;
    }
    for (int i = x.count; i < 16; ++i)
        for (int ch = 0; ch < 3; ++ch) x.c[ch][i] = x.count > 0 ? x.c[ch][0] : 0.0f;
    if (x.count == 0) {  // all transparent
        block[0] = block[1] = 0x00;
        block[2] = block[3] = 0xFF;
        block[4] = block[5] = block[6] = block[7] = 0xFF;
        return;
    }
    // Transparent pixels need the three-colour mode; an opaque DXT1 block may
    // try it at Best, with the midpoint as its third colour.
    const bool anyClear = x.count < 16;
    bool solid = true;
    for (int i = 1; i < x.count && solid; ++i)
        solid = x.c[0][i] == x.c[0][0] && x.c[1][i] == x.c[1][0] && x.c[2][i] == x.c[2][0];
    float mean[3] = {0, 0, 0}, axis[3] = {0, 0, 0}, t[16] = {};
    const bool axisFound = !solid && PrincipalAxis(x, mean, axis);
    if (axisFound) Project(x, mean, axis, t);

    Best four, three;
    if (!anyClear) Search(x, 4, solid, axisFound, mean, axis, t, quality, four);
    if (anyClear || (transparent && quality == BlockQuality::Best && DistinctColors(x) <= kOpaqueThreeColorsUpTo))
        Search(x, 3, solid, axisFound, mean, axis, t, quality, three);
    // Normal takes one short walk from its own fit.
    if (quality == BlockQuality::Normal && !solid) {
        if (four.valid) ShortWalk(x, four);
        if (three.valid) ShortWalk(x, three);
    }
    if (quality == BlockQuality::Best && !solid) {
        if (four.valid) {
            Walk(x, four, kWalkPasses);
            StepPairs(x, four);
        }
        // The three colours of an opaque block are walked only when they
        // come near the four colours before the walk.
        if (three.valid && (!four.valid || three.error < four.error * kWalkBothWithin))
            Walk(x, three, kWalkPasses);
        if (four.valid) TwoColorFit(x, four, 4);
        if (three.valid) TwoColorFit(x, three, 3);
    }
    const Best& best = !four.valid || (three.valid && three.error < four.error) ? three : four;

    // Order the end points for the mode, and map palette positions to indices.
    const std::uint32_t packedA = Pack(best.ends.a), packedB = Pack(best.ends.b);
    std::uint32_t c0, c1;
    std::uint8_t indexOf[4];
    if (best.steps == 4) {
        if (packedA >= packedB) {
            c0 = packedA, c1 = packedB;
            indexOf[0] = 0, indexOf[1] = 2, indexOf[2] = 3, indexOf[3] = 1;
        } else {
            c0 = packedB, c1 = packedA;
            indexOf[0] = 1, indexOf[1] = 3, indexOf[2] = 2, indexOf[3] = 0;
        }
        // Equal end points read as the three-colour mode: only index 0 is
        // sure to give the colour everywhere.
        if (c0 == c1) indexOf[0] = indexOf[1] = indexOf[2] = indexOf[3] = 0;
    } else {
        if (packedA <= packedB) {
            c0 = packedA, c1 = packedB;
            indexOf[0] = 0, indexOf[1] = 2, indexOf[2] = 1;
        } else {
            c0 = packedB, c1 = packedA;
            indexOf[0] = 1, indexOf[1] = 2, indexOf[2] = 0;
        }
        indexOf[3] = 3;  // never a position of an opaque pixel
    }
    std::uint32_t indices = 0;
    for (int i = 0; i < 16; ++i)
        if (clear[i]) indices |= 3u << (2 * i);
    for (int i = 0; i < x.count; ++i)
        indices |= static_cast<std::uint32_t>(indexOf[best.positions[i]]) << (2 * x.where[i]);
    block[0] = static_cast<std::uint8_t>(c0);
    block[1] = static_cast<std::uint8_t>(c0 >> 8);
    block[2] = static_cast<std::uint8_t>(c1);
    block[3] = static_cast<std::uint8_t>(c1 >> 8);
    block[4] = static_cast<std::uint8_t>(indices);
    block[5] = static_cast<std::uint8_t>(indices >> 8);
    block[6] = static_cast<std::uint8_t>(indices >> 16);
    block[7] = static_cast<std::uint8_t>(indices >> 24);
}

}  // namespace qv::detail

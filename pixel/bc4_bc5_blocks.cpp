// BC4 (one channel) and BC5 (two channels, each a BC4 block) decoding and
// encoding. A channel block is two end points (bytes, signed in the signed
// forms) and sixteen 3-bit indices. When the first end point is greater, the
// indices pick one of eight evenly spaced values; otherwise one of six evenly
// spaced values, or the range's ends (index 6 the low end, 7 the high end).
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

// One 8-byte channel block from 16 values of channel `channel` of the pixels.
template <bool Signed>
void EncodeChannel(std::uint8_t* block, const FloatPixel* pixels, int channel) {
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
    const ChannelFit fit = Signed ? FitChannel(v, -127, 127) : FitChannel(v, 0, 255);
    block[0] = static_cast<std::uint8_t>(fit.e0 & 0xFF);  // two's complement for signed steps
    block[1] = static_cast<std::uint8_t>(fit.e1 & 0xFF);
    std::uint64_t bits = 0;
    for (int i = 15; i >= 0; --i) bits = bits << 3 | fit.index[i];
    for (int k = 0; k < 6; ++k) block[2 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
}

}  // namespace

HRESULT EncodeBc4Block(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality) {
    EncodeChannel<false>(block, pixels, 0);
    return S_OK;
}
HRESULT EncodeBc4sBlock(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality) {
    EncodeChannel<true>(block, pixels, 0);
    return S_OK;
}
HRESULT EncodeBc5Block(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality) {
    EncodeChannel<false>(block, pixels, 0);
    EncodeChannel<false>(block + 8, pixels, 1);
    return S_OK;
}
HRESULT EncodeBc5sBlock(std::uint8_t* block, const FloatPixel* pixels, bool, BlockQuality) {
    EncodeChannel<true>(block, pixels, 0);
    EncodeChannel<true>(block + 8, pixels, 1);
    return S_OK;
}

}  // namespace qv::detail

// The colour space of a PNG file as its gAMA, sRGB and cHRM chunks leave
// it, kept the way libpng keeps it (for the chunk reader), so that the gamma
// in force is the one libpng reports. A fault (a gamma out of range, a second
// gAMA, sRGB or cHRM chunk, a bad rendering intent, chromaticities that
// describe no colours or contradict an sRGB chunk) marks the whole colour
// space invalid: the sRGB chunk no longer counts and later chunks go
// unheard, but the gamma taken before stays in force.
#pragma once

#include <cmath>
#include <cstdint>

namespace qv {

class PngColourSpace {
public:
    // The value of a gAMA chunk, in units of 1/100000.
    void TakeGamma(std::uint32_t value);
    // The rendering intent of an sRGB chunk.
    void TakeSrgb(std::uint8_t intent);
    // The 32 bytes of a cHRM chunk.
    void TakeChromaticities(const std::uint8_t* body);

    // Whether an sRGB chunk is in force (which turns gamma handling off).
    bool Srgb() const { return fromSrgb_ && !invalid_; }
    // The gamma in force, 0 for none; an sRGB chunk dropped by a later fault
    // leaves the gamma it stands for.
    std::uint32_t Gamma() const { return haveGamma_ ? gamma_ : 0; }

private:
    bool invalid_ = false;
    bool haveGamma_ = false;
    bool fromGamma_ = false;  // the gamma came from a gAMA chunk
    bool fromSrgb_ = false;   // an sRGB chunk was taken
    bool fromChromaticities_ = false;
    bool haveEndpoints_ = false;
    std::uint32_t gamma_ = 0;
    // White, red, green and blue x and y, in units of 1/100000.
    std::int32_t endpoints_[8]{};
};

// The arithmetic follows libpng's fixed-point helpers (computed in
// doubles), so that borderline values fall on the same side.
namespace png_colour_space {

constexpr std::int32_t kUnit = 100000;
// gAMA values outside this range are no gamma at all.
constexpr std::uint32_t kMinGamma = 16;
constexpr std::uint32_t kMaxGamma = 625000000;
// An sRGB chunk stands for this gamma and these end points.
constexpr std::uint32_t kSrgbGamma = 45455;
constexpr std::int32_t kSrgbEndpoints[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};

enum Endpoint { kWhiteX, kWhiteY, kRedX, kRedY, kGreenX, kGreenY, kBlueX, kBlueY };

// a x times / divisor rounded, in fixed point as libpng computes it (in
// doubles); false when the divisor is 0 or the result does not fit 32 bits.
inline bool MulDiv(std::int64_t a, std::int64_t times, std::int64_t divisor, std::int32_t* result) {
    if (divisor == 0) return false;
    if (a == 0 || times == 0) {
        *result = 0;
        return true;
    }
    double r = static_cast<double>(a);
    r *= static_cast<double>(times);
    r /= static_cast<double>(divisor);
    r = std::floor(r + .5);
    if (r > 2147483647. || r < -2147483648.) return false;
    *result = static_cast<std::int32_t>(r);
    return true;
}

inline std::int32_t Reciprocal(std::int32_t a) {
    const double r = std::floor(1E10 / a + .5);
    return r <= 2147483647. && r >= -2147483648. ? static_cast<std::int32_t>(r) : 0;
}

// 32-bit sums wrap, as they do in libpng's arithmetic.
inline std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

inline bool EndpointsMatch(const std::int32_t* a, const std::int32_t* b, std::int32_t delta) {
    for (int i = 0; i < 8; ++i)
        if (a[i] < b[i] - delta || a[i] > b[i] + delta) return false;
    return true;
}

struct Tristimulus {
    std::int32_t x, y, z;
};

// The end points' X, Y and Z from the chromaticities; false when they
// describe no real colours.
inline bool TristimulusFromChromaticities(const std::int32_t* c, Tristimulus rgb[3]) {
    for (int i = kRedX; i <= kBlueX; i += 2)
        if (c[i] < 0 || c[i] > kUnit || c[i + 1] < 0 || c[i + 1] > kUnit - c[i]) return false;
    if (c[kWhiteX] < 0 || c[kWhiteX] > kUnit || c[kWhiteY] < 5 || c[kWhiteY] > kUnit - c[kWhiteX]) return false;

    std::int32_t left = 0, right = 0;
    if (!MulDiv(c[kGreenX] - c[kBlueX], c[kRedY] - c[kBlueY], 7, &left)) return false;
    if (!MulDiv(c[kGreenY] - c[kBlueY], c[kRedX] - c[kBlueX], 7, &right)) return false;
    const std::int32_t denominator = Wrap(std::int64_t{left} - right);

    if (!MulDiv(c[kGreenX] - c[kBlueX], c[kWhiteY] - c[kBlueY], 7, &left)) return false;
    if (!MulDiv(c[kGreenY] - c[kBlueY], c[kWhiteX] - c[kBlueX], 7, &right)) return false;
    std::int32_t redInverse = 0;
    if (!MulDiv(c[kWhiteY], denominator, Wrap(std::int64_t{left} - right), &redInverse) ||
        redInverse <= c[kWhiteY])
        return false;

    if (!MulDiv(c[kRedY] - c[kBlueY], c[kWhiteX] - c[kBlueX], 7, &left)) return false;
    if (!MulDiv(c[kRedX] - c[kBlueX], c[kWhiteY] - c[kBlueY], 7, &right)) return false;
    std::int32_t greenInverse = 0;
    if (!MulDiv(c[kWhiteY], denominator, Wrap(std::int64_t{left} - right), &greenInverse) ||
        greenInverse <= c[kWhiteY])
        return false;

    const std::int32_t blueScale = Wrap(std::int64_t{Reciprocal(c[kWhiteY])} - Reciprocal(redInverse) -
                                        Reciprocal(greenInverse));
    if (blueScale <= 0) return false;

    const std::int32_t inverses[2] = {redInverse, greenInverse};
    for (int i = 0; i < 2; ++i) {
        const std::int32_t x = c[kRedX + 2 * i], y = c[kRedY + 2 * i];
        if (!MulDiv(x, kUnit, inverses[i], &rgb[i].x) || !MulDiv(y, kUnit, inverses[i], &rgb[i].y) ||
            !MulDiv(kUnit - x - y, kUnit, inverses[i], &rgb[i].z))
            return false;
    }
    const std::int32_t x = c[kBlueX], y = c[kBlueY];
    return MulDiv(x, blueScale, kUnit, &rgb[2].x) && MulDiv(y, blueScale, kUnit, &rgb[2].y) &&
           MulDiv(kUnit - x - y, blueScale, kUnit, &rgb[2].z);
}

// The chromaticities back from X, Y and Z.
inline bool ChromaticitiesFromTristimulus(const Tristimulus rgb[3], std::int32_t* c) {
    std::int32_t sum = 0, whiteX = 0, whiteY = 0;
    for (int i = 0; i < 3; ++i) {
        const std::int32_t d = Wrap(std::int64_t{rgb[i].x} + rgb[i].y + rgb[i].z);
        if (!MulDiv(rgb[i].x, kUnit, d, &c[kRedX + 2 * i]) || !MulDiv(rgb[i].y, kUnit, d, &c[kRedY + 2 * i]))
            return false;
        sum = Wrap(std::int64_t{sum} + d);
        whiteX = Wrap(std::int64_t{whiteX} + rgb[i].x);
        whiteY = Wrap(std::int64_t{whiteY} + rgb[i].y);
    }
    return MulDiv(whiteX, kUnit, sum, &c[kWhiteX]) && MulDiv(whiteY, kUnit, sum, &c[kWhiteY]);
}

// Chromaticities describe colours when they go to X, Y and Z and come back
// within 0.00005.
inline bool ChromaticitiesValid(const std::int32_t* c) {
    Tristimulus rgb[3]{};
    std::int32_t back[8]{};
    return TristimulusFromChromaticities(c, rgb) && ChromaticitiesFromTristimulus(rgb, back) &&
           EndpointsMatch(c, back, 5);
}

// Whether `value` is more than 5 percent away from `held`, with libpng's
// rounding of held / value to a fixed-point number (one that does not fit
// counts as away).
inline bool GammasDiffer(std::uint32_t held, std::uint32_t value) {
    std::int32_t ratio = 0;
    if (!MulDiv(held, kUnit, value, &ratio)) return true;
    return ratio < kUnit - 5000 || ratio > kUnit + 5000;
}

}  // namespace png_colour_space


inline void PngColourSpace::TakeGamma(std::uint32_t value) {
    if (value < png_colour_space::kMinGamma || value > png_colour_space::kMaxGamma || fromGamma_) {
        invalid_ = true;
        return;
    }
    if (invalid_) return;
    // A gamma taken from an sRGB chunk stands against a gAMA that
    // contradicts it.
    if (haveGamma_ && fromSrgb_ && png_colour_space::GammasDiffer(gamma_, value)) return;
    gamma_ = value;
    haveGamma_ = true;
    fromGamma_ = true;
}

inline void PngColourSpace::TakeSrgb(std::uint8_t intent) {
    if (invalid_) return;
    if (fromSrgb_ || intent >= 4) {
        invalid_ = true;
        return;
    }
    // Chromaticities that disagree are overruled, not a fault.
    for (int i = 0; i < 8; ++i) endpoints_[i] = png_colour_space::kSrgbEndpoints[i];
    haveEndpoints_ = true;
    gamma_ = png_colour_space::kSrgbGamma;
    haveGamma_ = true;
    fromSrgb_ = true;
}

inline void PngColourSpace::TakeChromaticities(const std::uint8_t* body) {
    std::int32_t c[8];
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* p = body + 4 * i;
        const std::uint32_t v = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        if (v > 0x7FFFFFFFu) return;  // not a number: the chunk is dropped
        c[i] = static_cast<std::int32_t>(v);
    }
    if (invalid_) return;
    if (fromChromaticities_ || !png_colour_space::ChromaticitiesValid(c)) {
        invalid_ = true;
        return;
    }
    fromChromaticities_ = true;
    // Within 0.001 of the end points an sRGB chunk set.
    if (haveEndpoints_ && !png_colour_space::EndpointsMatch(c, endpoints_, 100)) {
        invalid_ = true;
        return;
    }
    for (int i = 0; i < 8; ++i) endpoints_[i] = c[i];
    haveEndpoints_ = true;
}

}  // namespace qv

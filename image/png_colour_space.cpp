// The PNG colour space kept as libpng keeps it.
#include "image/png_colour_space.h"

#include <cmath>

namespace qv {
namespace {

// The arithmetic follows libpng's fixed-point helpers (computed in
// doubles), so that borderline values fall on the same side.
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
bool MulDiv(std::int64_t a, std::int64_t times, std::int64_t divisor, std::int32_t* result) {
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

std::int32_t Reciprocal(std::int32_t a) {
    const double r = std::floor(1E10 / a + .5);
    return r <= 2147483647. && r >= -2147483648. ? static_cast<std::int32_t>(r) : 0;
}

// 32-bit sums wrap, as they do in libpng's arithmetic.
std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

bool EndpointsMatch(const std::int32_t* a, const std::int32_t* b, std::int32_t delta) {
    for (int i = 0; i < 8; ++i)
        if (a[i] < b[i] - delta || a[i] > b[i] + delta) return false;
    return true;
}

struct Tristimulus {
    std::int32_t x, y, z;
};

// The end points' X, Y and Z from the chromaticities; false when they
// describe no real colours.
bool TristimulusFromChromaticities(const std::int32_t* c, Tristimulus rgb[3]) {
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
bool ChromaticitiesFromTristimulus(const Tristimulus rgb[3], std::int32_t* c) {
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
bool ChromaticitiesValid(const std::int32_t* c) {
    Tristimulus rgb[3]{};
    std::int32_t back[8]{};
    return TristimulusFromChromaticities(c, rgb) && ChromaticitiesFromTristimulus(rgb, back) &&
           EndpointsMatch(c, back, 5);
}

// Whether `value` is more than 5 percent away from `held`, with libpng's
// rounding of held / value to a fixed-point number (one that does not fit
// counts as away).
bool GammasDiffer(std::uint32_t held, std::uint32_t value) {
    std::int32_t ratio = 0;
    if (!MulDiv(held, kUnit, value, &ratio)) return true;
    return ratio < kUnit - 5000 || ratio > kUnit + 5000;
}

}  // namespace


void PngColourSpace::TakeGamma(std::uint32_t value) {
    if (value < kMinGamma || value > kMaxGamma || fromGamma_) {
        invalid_ = true;
        return;
    }
    if (invalid_) return;
    // A gamma taken from an sRGB chunk stands against a gAMA that
    // contradicts it.
    if (haveGamma_ && fromSrgb_ && GammasDiffer(gamma_, value)) return;
    gamma_ = value;
    haveGamma_ = true;
    fromGamma_ = true;
}

void PngColourSpace::TakeSrgb(std::uint8_t intent) {
    if (invalid_) return;
    if (fromSrgb_ || intent >= 4) {
        invalid_ = true;
        return;
    }
    // Chromaticities that disagree are overruled, not a fault.
    for (int i = 0; i < 8; ++i) endpoints_[i] = kSrgbEndpoints[i];
    haveEndpoints_ = true;
    gamma_ = kSrgbGamma;
    haveGamma_ = true;
    fromSrgb_ = true;
}

void PngColourSpace::TakeChromaticities(const std::uint8_t* body) {
    std::int32_t c[8];
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* p = body + 4 * i;
        const std::uint32_t v = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        if (v > 0x7FFFFFFFu) return;  // not a number: the chunk is dropped
        c[i] = static_cast<std::int32_t>(v);
    }
    if (invalid_) return;
    if (fromChromaticities_ || !ChromaticitiesValid(c)) {
        invalid_ = true;
        return;
    }
    fromChromaticities_ = true;
    // Within 0.001 of the end points an sRGB chunk set.
    if (haveEndpoints_ && !EndpointsMatch(c, endpoints_, 100)) {
        invalid_ = true;
        return;
    }
    for (int i = 0; i < 8; ++i) endpoints_[i] = c[i];
    haveEndpoints_ = true;
}


}  // namespace qv

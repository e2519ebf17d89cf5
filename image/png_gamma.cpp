// The pixel tables follow libpng's fixed-point arithmetic to the bit (the
// file gamma as libpng's floating-point interface converts it, the 5 percent
// threshold under which nothing is corrected, 0 and 255 left alone in 8-bit
// tables, the bits sBIT calls insignificant dropped before a 16-bit
// look-up), so that files with a gAMA chunk keep giving the bytes they
// always gave. Palettes have a table of their own, in floating point.
#include "image/png_gamma.h"

#include <cmath>

namespace qv {
namespace {

constexpr double kScreenGamma = 2.2;
constexpr std::int64_t kUnit = 100000;
constexpr std::int64_t kThreshold = 5000;

// A gamma as a fixed-point number: values below 128 are taken as plain
// numbers and scaled, larger ones as fixed-point already.
std::int64_t ToFixed(double gamma) {
    if (gamma > 0 && gamma < 128) gamma *= kUnit;
    return static_cast<std::int64_t>(std::floor(gamma + .5));
}

// a x b and 1 / (a x b) of fixed-point numbers; 0 when out of range.
std::int64_t Product(std::int64_t a, std::int64_t b) {
    double r = a * 1E-5;
    r *= static_cast<double>(b);
    r = std::floor(r + .5);
    return r <= 2147483647. && r >= -2147483648. ? static_cast<std::int64_t>(r) : 0;
}

std::int64_t Reciprocal(std::int64_t a, std::int64_t b) {
    double r = 1E15 / static_cast<double>(a);
    r /= static_cast<double>(b);
    r = std::floor(r + .5);
    return r <= 2147483647. && r >= -2147483648. ? static_cast<std::int64_t>(r) : 0;
}

bool Significant(std::int64_t gamma) { return gamma < kUnit - kThreshold || gamma > kUnit + kThreshold; }

}  // namespace

PngGamma MakePngGamma(std::uint32_t fileGamma) {
    PngGamma result;
    const std::int64_t file = ToFixed(fileGamma * 0.00001);
    const std::int64_t screen = ToFixed(kScreenGamma);
    if (file <= 0) return result;
    result.correct = Significant(Product(screen, file));
    result.exponent = Reciprocal(file, screen);
    return result;
}

void FillPngGamma8(const PngGamma& gamma, std::uint8_t table[256]) {
    const bool apply = Significant(gamma.exponent);
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<std::uint8_t>(i);
        if (apply && i > 0 && i < 255)
            table[i] = static_cast<std::uint8_t>(std::floor(255 * std::pow(i / 255., gamma.exponent * .00001) + .5));
    }
}

void FillPngGamma16(const PngGamma& gamma, std::uint8_t significantBits, std::uint16_t table[65536]) {
    std::uint32_t shift = significantBits > 0 && significantBits < 16 ? 16u - significantBits : 0u;
    if (shift > 8) shift = 8;
    const std::uint32_t max = (1u << (16 - shift)) - 1;
    const bool apply = Significant(gamma.exponent);
    for (std::uint32_t v = 0; v < 65536; ++v) {
        std::uint32_t kept = v >> shift;
        if (apply) {
            table[v] = static_cast<std::uint16_t>(
                std::floor(65535. * std::pow(kept / static_cast<double>(max), gamma.exponent * .00001) + .5));
            continue;
        }
        if (shift != 0) kept = (kept * 65535u + max / 2) / max;
        table[v] = static_cast<std::uint16_t>(kept);
    }
}

void FillPngPaletteGamma(std::uint32_t fileGamma, std::uint8_t table[256]) {
    const double file = fileGamma * 0.00001;
    const bool apply = file > 0.000001;
    for (int i = 0; i < 256; ++i) {
        table[i] = apply ? static_cast<std::uint8_t>(std::pow(i / 255.0, 1.0 / (file * kScreenGamma)) * 255.0 + 0.5)
                         : static_cast<std::uint8_t>(i);
    }
}

}  // namespace qv

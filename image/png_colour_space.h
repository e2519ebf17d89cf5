// The colour space of a PNG file as its gAMA, sRGB and cHRM chunks leave
// it, kept the way libpng keeps it (for the chunk reader), so that the gamma
// in force is the one libpng reports. A fault (a gamma out of range, a second
// gAMA, sRGB or cHRM chunk, a bad rendering intent, chromaticities that
// describe no colours or contradict an sRGB chunk) marks the whole colour
// space invalid: the sRGB chunk no longer counts and later chunks go
// unheard, but the gamma taken before stays in force.
#pragma once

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

}  // namespace qv

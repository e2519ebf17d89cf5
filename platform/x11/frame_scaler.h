// Smooth scaling of a frame of 32-bit pixels on the processor, for showing a
// back buffer in a window of another size without a GL pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::platform {

// Target columns 2k and 2k + 1 as the vector code takes them: four source
// pixels loaded from `base` are shuffled into (first, second) byte pairs and
// multiplied by the weights.
struct alignas(16) ScaledColumnPair {
    std::uint8_t shuffle[16];
    std::uint8_t weights[16];
    int base;
};

// Scales a picture of four 8-bit channels a pixel as a GL linear filter
// samples a texture stretched over a rectangle: the centre of each target
// pixel is mapped into the source, positions beyond the edges are clamped to
// them, and the two nearest columns and two nearest rows are blended, with
// weights in steps of 1/128. Columns are blended first, into a row of 8-bit
// pixels, then rows.
class FrameScaler {
public:
    // `allowVector` false keeps to the portable code, which gives the same
    // bytes as the vector code: tests compare the two.
    explicit FrameScaler(bool allowVector = true) : allowVector_(allowVector) {}

    // Sizes of source and target; every side at least 1. Works out once
    // which source columns and rows each target pixel blends.
    void Prepare(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);

    // Scales `source` into `target`. Rows are `sourcePitch` and
    // `targetPitch` bytes apart, top row first; a negative pitch walks a
    // bottom-up picture from its top row.
    void Scale(const std::uint8_t* source, std::ptrdiff_t sourcePitch, std::uint8_t* target,
               std::ptrdiff_t targetPitch);

    // True when Scale runs the vector code (an x86 processor with SSSE3 and
    // a source no wider than the target).
    bool vectorized() const { return vectorColumns_; }

private:
    // One source position on an axis: the two pixels blended and their
    // weights, which add up to 128.
    struct Tap {
        int first, second;
        std::uint8_t firstWeight, secondWeight;
    };
    static std::vector<Tap> TapsOf(int sourceSize, int targetSize);
    void BlendColumns(const std::uint8_t* sourceRow, std::uint8_t* out) const;
    void BlendRows(const std::uint8_t* upper, const std::uint8_t* lower, const Tap& tap, std::uint8_t* out) const;
    // The source row `row` with its columns blended, made unless one of the
    // two kept is that row; the one holding `keep` is not replaced.
    const std::uint8_t* ColumnsBlended(const std::uint8_t* source, std::ptrdiff_t sourcePitch, int row, int keep);

    bool allowVector_;
    bool vectorColumns_ = false, vectorRows_ = false;
    std::vector<Tap> columns_, rows_;
    std::vector<ScaledColumnPair> pairs_;
    // Source rows with their columns blended, the two last made, and which
    // source row each holds (-1: none).
    std::vector<std::uint8_t> blended_[2];
    int blendedRow_[2] = {-1, -1};
};

}  // namespace qv::platform

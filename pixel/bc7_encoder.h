// The BC7 encoder with its quality settings, for callers that choose one per
// call (the block function of the codec table uses the default).
#pragma once

#include <cstdint>

#include "pixel/pixel_codec.h"
#include "quorvane/pixel/block_quality.h"

namespace qv::detail {

struct Bc7EncodeSettings {
    enum class Level : std::uint8_t {
        Fast,     // one subset and 16 steps (mode 6): a line fit refined once with
                  // end points rounded for its indices; blocks left with more
                  // than a small error walk each end point a step toward the fit
        Quality,  // also two subsets chosen from a cluster estimate, and separate alpha
        Wider,    // mode 6 and the two-subset modes on the 4 partitions nearest the
                  // block's two-cluster split, each estimated by its axis fit; the
                  // best estimate fitted in full (two least-squares rounds, end points
                  // and p-bits rounded jointly, mode 3 beside mode 1), its end points
                  // then stepped toward least squares; modes 4 and 5 for alpha
        Widest,   // the same over 8 partitions with the 2 best estimates fitted in
                  // full, two passes of the end point walk, and every rotation of
                  // modes 4 and 5 for blocks with alpha
    };
    Level level = Level::Quality;
};

// The settings of a block quality: Fast is the setting loads have always
// used (Quality above), so its blocks stay the same.
Bc7EncodeSettings Bc7SettingsFor(BlockQuality quality);

// One block from 16 pixels of R, G, B, A bytes (row by row). A block whose
// pixels all have alpha 255 reads back with alpha 255 everywhere. The result
// depends only on the pixels and the settings.
void EncodeBc7Rgba8(std::uint8_t* block, const std::uint8_t* rgba, const Bc7EncodeSettings& settings);

// The same from 16 FloatPixels in 0..1 (clamped; not numbers read as 0).
HRESULT EncodeBc7Block(std::uint8_t* block, const FloatPixel* pixels, const Bc7EncodeSettings& settings);

}  // namespace qv::detail

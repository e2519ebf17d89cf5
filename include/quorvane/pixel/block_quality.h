// How hard the block encoders (DXT1-DXT5, BC4, BC5, BC7) search for a
// block's endpoints and indices. The setting belongs to the calling thread:
// every load, conversion or write that thread makes into a block format uses
// it (read when the transfer begins), and other threads keep their own.
#pragma once

#include <cstdint>

namespace qv {

enum class BlockQuality : std::uint32_t {
    // The quick fits: what every thread starts with, so loads give the same
    // blocks as they always have unless a program asks for more. DXT colours:
    // a bounding box, its best diagonal and a few least-squares rounds in a
    // luminance-weighted space. BC7: mode 6 and the two-subset modes of the
    // nearest partition, each fitted along its principal axis.
    Fast = 0,
    // DXT1-DXT5 colours: the principal axis, least-squares rounds and a
    // step of each end point's green, judged by the RGB error of the decoded
    // palette; one-colour blocks matched as closely as a palette third can.
    // BC7: mode 6 alone, its end points then walked a step at a time while
    // the error falls. Measured: about the
    // PSNR of common encoders' better modes in their default mode's time.
    Normal = 1,
    // DXT1-DXT5 colours: Normal, then the three-colour mode as well (DXT1;
    // an opaque block never gets a transparent texel), every split of the
    // colours ordered along the axis, and walks of the end points a step at a
    // time while the error falls. BC7: the modes Fast tries, then a longer
    // walk of mode 6 and of their winner, the better kept. DXT: about ten times slower than Normal; BC7: about twice.
    Best = 2,
};

// The alpha halves of DXT2-DXT5, BC4, BC5 and BC6H give the same blocks at
// every level for now. Dithering (a surface transfer's dither or error
// diffusion) is done by the DXT quick fit, which every level then uses.

// Sets the calling thread's quality and returns the one it replaces.
BlockQuality SetBlockQuality(BlockQuality quality);
// The calling thread's quality.
BlockQuality GetBlockQuality();

// Sets a quality for the life of a scope and restores the previous one.
class ScopedBlockQuality {
public:
    explicit ScopedBlockQuality(BlockQuality quality) : previous_(SetBlockQuality(quality)) {}
    ~ScopedBlockQuality() { SetBlockQuality(previous_); }
    ScopedBlockQuality(const ScopedBlockQuality&) = delete;
    ScopedBlockQuality& operator=(const ScopedBlockQuality&) = delete;

private:
    BlockQuality previous_;
};

}  // namespace qv

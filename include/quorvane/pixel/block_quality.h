// How hard the block encoders (DXT1-DXT5, BC4, BC5, BC7) search for a
// block's endpoints and indices. The setting belongs to the calling thread:
// every load, conversion or write that thread makes into a block format uses
// it (read when the transfer begins), and other threads keep their own.
#pragma once

#include <cstdint>

namespace qv {

enum class BlockQuality : std::uint32_t {
    // The quick fit: a bounding box, its best diagonal and a few
    // least-squares rounds in a luminance-weighted space. What every thread
    // starts with, so loads give the same blocks as they always have unless a
    // program asks for more.
    Fast = 0,
    // DXT1-DXT5 colours: the principal axis and least-squares rounds judged by
    // the RGB error of the decoded palette, and one-colour blocks matched
    // exactly where a palette third can. About stb_dxt's high-quality
    // results in its normal mode's time.
    Normal = 1,
    // DXT1-DXT5 colours: Normal, then the three-colour mode as well (DXT1;
    // never a transparent texel in an opaque block), every split of blocks
    // of few colours, and a walk of the end points one step at a time while
    // the error falls. Several times slower than Normal.
    Best = 2,
};

// The alpha halves of DXT2-DXT5, and BC4, BC5, BC6H and BC7, give the same
// blocks at every level for now. Dithering (a surface transfer's dither or
// error diffusion) is done by the quick fit, which every level then uses.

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

// How hard the block encoders (DXT1-DXT5, BC4, BC5, BC6H, BC7) search for a
// block's endpoints and indices. A load asks for it in its options value
// (qv::TransferOptions, quorvane/surface/transfer_options.h); nothing else
// steers it, so calls on any thread give the blocks their own options ask
// for.
#pragma once

#include <cstdint>

namespace qv {

enum class BlockQuality : std::uint32_t {
    // The quick fits: what the loading entry points without an options
    // value use, so they give the same blocks as they always have. DXT colours:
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

// BC4 and BC5 search wider end point pairs at each level; BC6H searches more
// of its modes and shapes (Fast one subset in the best estimated mode, Normal
// the best shape with its two best modes, Best eight shapes and every one-
// subset mode). README's block quality table gives what each level costs on
// photographs. The alpha halves of DXT2-DXT5 give the same bytes at every
// level. Dithering (a surface transfer's dither or error diffusion) is done
// by the DXT quick fit, which every level then uses.

}  // namespace qv

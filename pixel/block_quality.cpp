// The block encoders' quality, one per thread.
#include "quorvane/pixel/block_quality.h"

namespace qv {

namespace {
thread_local BlockQuality tCurrentQuality = BlockQuality::Fast;
}  // namespace

BlockQuality SetBlockQuality(BlockQuality quality) {
    switch (quality) {
        case BlockQuality::Fast:
        case BlockQuality::Normal:
        case BlockQuality::Best:
            break;
        default:
            // An out-of-range value cast into the enum keeps the current setting.
            return tCurrentQuality;
    }
    BlockQuality previous = tCurrentQuality;
    tCurrentQuality = quality;
    return previous;
}

BlockQuality GetBlockQuality() { return tCurrentQuality; }

}  // namespace qv

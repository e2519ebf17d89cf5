// How hard the block encoders (DXT1-DXT5, BC4, BC5, BC7) search for a
// block's endpoints and indices. The setting belongs to the calling thread:
// every load, conversion or write that thread makes into a block format uses
// it, and other threads keep their own.
#pragma once

#include <cstdint>

namespace qv {

enum class BlockQuality : std::uint32_t {
    // The quick fit; what every thread starts with, so loads give the same
    // blocks as they always have unless a program asks for more.
    Fast = 0,
    // A wider search that pays for itself: better blocks at about the
    // cost of common encoders' default mode.
    Normal = 1,
    // The most careful search; several times slower than Normal.
    Best = 2,
};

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

// The row codec of the DXT formats. Rows are gathered into 4 x 4 blocks: a
// block row is encoded as soon as its four pixel rows have arrived, and its
// buffer is handed on to the next block row, so a top-to-bottom transfer holds
// about one block row of floats. Decoding keeps one decoded block row. The
// encoders' quality comes with the region the codec is made for, so a codec
// gives the same blocks whichever thread feeds it.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "pixel/block_formats.h"
#include "pixel/pixel_codec.h"

namespace qv::detail {
namespace {

constexpr std::uint32_t kRowsPresent = 15;  // all four pixel rows of a block row

// Rounded down and up to multiples of 4; the caller keeps the sum in range.
constexpr std::uint32_t Down4(std::uint32_t v) { return v & ~3u; }
constexpr std::uint32_t Up4(std::uint32_t v) { return (v + 3u) & ~3u; }

// The integer part of x, toward zero; limited first so that the conversion is
// defined for any input (2^23 and above are integers already).
inline float Truncate(float x) {
    constexpr float kLimit = 8388608.0f;
    x = x > -kLimit ? x : -kLimit;
    x = x < kLimit ? x : kLimit;
    return static_cast<float>(static_cast<std::int32_t>(x));
}

class DxtCodec final : public PixelCodec {
public:
    DxtCodec(const PixelRegion& region, const BlockFormat& layout)
        : PixelCodec(region, 0, layout.range),
          keySteps_{layout.keySteps[0], layout.keySteps[1], layout.keySteps[2], layout.keySteps[3]},
          blockBytes_(DxtBlockBytes(layout.format)),
          decode_(layout.decode),
          encode_(layout.encode),
          extent_(region.extent),
          dither_(region.dither != 0),
          quality_(region.quality) {
        left4_ = Down4(box_.left);
        top4_ = Down4(box_.top);
        right4_ = Up4(box_.right);
        bottom4_ = Up4(box_.bottom);
        blockColumns_ = (right4_ - left4_) / 4;
        blockRows_ = (bottom4_ - top4_) / 4;
    }

    void DecodeRow(std::uint32_t row, std::uint32_t slice, FloatPixel* out) override {
        if (row >= height_ || slice >= depth_) return;
        if (decodeCache_ == nullptr) {
            decodeCache_ = NewBlockRow();
            if (decodeCache_ == nullptr) {
                status_ = E_OUTOFMEMORY;
                return;
            }
        }
        const std::uint32_t y = row + box_.top, z = slice + box_.front;
        if (!cacheValid_ || Down4(y) != cacheTop_ || z != cacheSlice_) {
            for (std::uint32_t c = 0; c < blockColumns_; ++c)
                decode_(decodeCache_.get() + 16 * c, BlockAddress(c, y, z));
            cacheValid_ = true;
            cacheTop_ = Down4(y);
            cacheSlice_ = z;
        }
        CopyFromBlocks(decodeCache_.get(), y, out);
        if (colorKey_ != 0) KeyRow(out);
        GammaDecodeRow(out, width_);
    }

    void EncodeRow(std::uint32_t row, std::uint32_t slice, FloatPixel* in) override {
        if (row >= height_ || slice >= depth_) return;
        if (table_ == nullptr) {
            table_.reset(new (std::nothrow) BlockRowEntry[TableSize()]());
            if (table_ == nullptr) {
                status_ = E_OUTOFMEMORY;
                return;
            }
        }
        const std::uint32_t y = row + box_.top, z = slice + box_.front;
        const std::size_t index = std::size_t{slice} * blockRows_ + (y - top4_) / 4;
        BlockRowEntry& entry = table_[index];
        if (entry.pixels == nullptr) {
            entry.pixels = NewBlockRow();
            if (entry.pixels == nullptr) {
                status_ = E_OUTOFMEMORY;
                return;
            }
            entry.mask = 0;
        }
        const std::uint32_t t = Down4(y);
        if (entry.mask == 0) BeginBlockRow(entry, t, z);

        const FloatPixel* px = PrepareEncodeRow(in, width_);
        CopyIntoBlocks(entry.pixels.get(), y, px);
        entry.mask |= 1u << (y & 3);
        if (entry.mask != kRowsPresent) return;

        for (std::uint32_t c = 0; c < blockColumns_; ++c) {
            FloatPixel* block = entry.pixels.get() + 16 * c;
            PadBlock(block, left4_ + 4 * c, t);
            encode_(BlockAddress(c, t, z), block, dither_ || diffuses(), quality_);
        }
        // Hand the buffer on to the next block row when that has none yet.
        if (index + 1 < TableSize() && table_[index + 1].mask == 0 && table_[index + 1].pixels == nullptr) {
            table_[index + 1].pixels = std::move(entry.pixels);
        } else {
            entry.pixels.reset();
        }
    }

    void QuantizeColorKey() override {
        // The key as the decode side's key test rounds pixels.
        keyColor_ = RoundForKey(keyColor_);
    }

private:
    struct BlockRowEntry {
        std::uint32_t mask;                    // pixel rows 0-3 of the block row that are present
        std::unique_ptr<FloatPixel[]> pixels;  // block columns x 16 pixels, 16 per block row by row
    };

    std::size_t TableSize() const { return std::size_t{blockRows_} * depth_; }

    std::unique_ptr<FloatPixel[]> NewBlockRow() const {
        const std::size_t count = std::size_t{blockColumns_} * 16;
        std::unique_ptr<FloatPixel[]> pixels(new (std::nothrow) FloatPixel[count == 0 ? 1 : count]);
        if (pixels != nullptr) std::memset(static_cast<void*>(pixels.get()), 0, count * sizeof(FloatPixel));
        return pixels;
    }

    // Block column c (from 0 at the rounded left edge) of the block row that
    // holds pixel row y of slice z.
    std::uint8_t* BlockAddress(std::uint32_t c, std::uint32_t y, std::uint32_t z) const {
        return origin_ + std::size_t{y / 4} * rowPitch_ + (std::size_t{left4_ / 4} + c) * blockBytes_ +
               std::size_t{z} * slicePitch_;
    }

    // First row of a block row: pixels of its blocks that lie outside the box
    // but hold valid data are read from memory, so writing the box keeps them.
    void BeginBlockRow(BlockRowEntry& entry, std::uint32_t t, std::uint32_t z) {
        if ((t < box_.top && extent_.top < box_.top) ||
            (box_.bottom < t + 4 && box_.bottom < extent_.bottom)) {
            for (std::uint32_t c = 0; c < blockColumns_; ++c)
                decode_(entry.pixels.get() + 16 * c, BlockAddress(c, t, z));
        } else {
            if (left4_ < box_.left && extent_.left < box_.left) decode_(entry.pixels.get(), BlockAddress(0, t, z));
            if (box_.right < right4_ && box_.right < extent_.right && blockColumns_ > 0)
                decode_(entry.pixels.get() + 16 * (blockColumns_ - 1), BlockAddress(blockColumns_ - 1, t, z));
        }
        for (std::uint32_t i = 0; i < 4; ++i)
            if (t + i < box_.top || t + i >= box_.bottom) entry.mask |= 1u << i;
    }

    // Pixels beyond the extent's right and bottom edges repeat valid ones:
    // a valid width of 1 repeats column 0, of 2 gives columns 0 1 0 1, of 3
    // gives 0 1 2 1; rows alike.
    void PadBlock(FloatPixel* block, std::uint32_t blockLeft, std::uint32_t t) const {
        static constexpr int kSource[4] = {0, 0, 0, 1};
        const std::int64_t validColumns = std::int64_t{extent_.right} - blockLeft;
        const std::int64_t validRows = std::int64_t{extent_.bottom} - t;
        if (validColumns > 0 && validColumns < 4) {
            const std::int64_t rows = validRows < 4 ? validRows : 4;
            for (std::int64_t k = 0; k < rows; ++k)
                for (std::int64_t l = validColumns; l < 4; ++l) block[4 * k + l] = block[4 * k + kSource[l]];
        }
        if (validRows > 0 && validRows < 4) {
            for (std::int64_t k = validRows; k < 4; ++k)
                std::memcpy(static_cast<void*>(block + 4 * k), block + 4 * kSource[k], 4 * sizeof(FloatPixel));
        }
    }

    // Pixel x of the row (from the rounded left edge) lives in entry
    // 16 (x / 4) + 4 (y % 4) + x % 4: runs of up to four pixels are contiguous.
    template <bool Into>
    void CopyRuns(FloatPixel* blocks, std::uint32_t y, FloatPixel* row) const {
        const auto copy = [](FloatPixel* cell, FloatPixel* pixels, std::size_t count) {
            if constexpr (Into) {
                std::memcpy(static_cast<void*>(cell), pixels, count * sizeof(FloatPixel));
            } else {
                std::memcpy(static_cast<void*>(pixels), cell, count * sizeof(FloatPixel));
            }
        };
        const std::uint32_t rowInBlock = 4 * (y & 3);
        std::uint32_t x = box_.left - left4_;
        std::uint32_t i = 0;
        if ((x & 3) != 0) {  // the box starts inside a block
            const std::uint32_t run = std::min(4 - (x & 3), width_);
            copy(blocks + 16 * std::size_t{x / 4} + rowInBlock + (x & 3), row, run);
            i += run;
            x += run;
        }
        for (; i + 4 <= width_; i += 4, x += 4) copy(blocks + 16 * std::size_t{x / 4} + rowInBlock, row + i, 4);
        if (i < width_) copy(blocks + 16 * std::size_t{x / 4} + rowInBlock, row + i, width_ - i);
    }

    void CopyIntoBlocks(FloatPixel* blocks, std::uint32_t y, const FloatPixel* px) const {
        CopyRuns<true>(blocks, y, const_cast<FloatPixel*>(px));
    }

    void CopyFromBlocks(FloatPixel* blocks, std::uint32_t y, FloatPixel* out) const { CopyRuns<false>(blocks, y, out); }

    FloatPixel RoundForKey(const FloatPixel& p) const {
        return {Round(p.r, 0), Round(p.g, 1), Round(p.b, 2), Round(p.a, 3)};
    }

    // Pixels that round to the key in the format's own steps become
    // (0, 0, 0, 0).
    void KeyRow(FloatPixel* row) const {
        const FloatPixel key = keyColor_;
        for (std::uint32_t x = 0; x < width_; ++x) {
            const FloatPixel q = RoundForKey(row[x]);
            if (q.r == key.r && q.g == key.g && q.b == key.b && q.a == key.a) row[x] = FloatPixel{0, 0, 0, 0};
        }
    }

    // The value in the format's steps of channel c, toward zero from half a
    // step up (signed values round alike on both sides of 0).
    float Round(float v, int c) const {
        const float steps = keySteps_[c];
        const float q = v < 0.0f ? -Truncate(-steps * v + 0.5f) : Truncate(steps * v + 0.5f);
        return q * (1.0f / steps);
    }

    float keySteps_[4];
    std::uint32_t blockBytes_;
    DecodeBlockFunction decode_;
    EncodeBlockFunction encode_;
    PixelBox extent_;
    std::uint32_t left4_ = 0, top4_ = 0, right4_ = 0, bottom4_ = 0;
    std::uint32_t blockColumns_ = 0, blockRows_ = 0;
    bool cacheValid_ = false;
    std::uint32_t cacheTop_ = 0, cacheSlice_ = 0;
    std::unique_ptr<FloatPixel[]> decodeCache_;
    // One entry per block row of each slice; a block row that never received
    // all its rows is dropped with the codec.
    std::unique_ptr<BlockRowEntry[]> table_;
    bool dither_;
    BlockQuality quality_;
};

}  // namespace

std::unique_ptr<PixelCodec> CreateDxtCodec(const PixelRegion& region, const BlockFormat& layout) {
    // CreatePixelCodec has checked that the box rounds out to whole blocks
    // within 32 bits.
    return std::unique_ptr<PixelCodec>(new (std::nothrow) DxtCodec(region, layout));
}

}  // namespace qv::detail

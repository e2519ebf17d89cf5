// The row codec of the packed pair formats (YUY2, UYVY, R8G8_B8G8,
// G8R8_G8B8), where two neighbouring pixels share one 32-bit pair. One row of
// whole pairs is cached; a written row goes to memory when another row is
// touched or, for the last one, when the codec is destroyed.
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "pixel/block_formats.h"
#include "pixel/pixel_codec.h"

namespace qv::detail {
namespace {

constexpr float k1Over255 = 1.0f / 255.0f;

// v truncated toward zero, limited to 0..255; the limit comes before the
// truncating conversion, so it is defined for any input and exact inside the
// range.
inline std::uint32_t ToByte(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return static_cast<std::uint32_t>(v);
}

// trunc(v) + offset limited to 0..255: the offset is added after truncating
// toward zero, so values just below zero round like those just above.
inline std::uint32_t OffsetByte(float v, int offset) {
    v = v > -1024.0f ? v : -1024.0f;
    v = v < 1024.0f ? v : 1024.0f;
    const int q = static_cast<int>(v) + offset;
    return static_cast<std::uint32_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}

inline float Clamp01(float v) {
    v = v > 0.0f ? v : 0.0f;
    return v < 1.0f ? v : 1.0f;
}

class PackedYuvCodec final : public PixelCodec {
public:
    PackedYuvCodec(const PixelRegion& region, const PairFormat& layout)
        : PixelCodec(region, 0, ChannelRange::Unsigned),
          pairLeft_(box_.left & ~1u),
          pairRight_((box_.right + 1u) & ~1u),
          ownShift_(layout.ownShift),
          pairShift_(layout.pairShift),
          yuv_(layout.yuv) {
        const std::uint32_t pairWidth = pairRight_ - pairLeft_;
        rowBuffer_.reset(new (std::nothrow) FloatPixel[pairWidth == 0 ? 1 : pairWidth]);
        if (rowBuffer_ != nullptr)
            std::memset(static_cast<void*>(rowBuffer_.get()), 0, std::size_t{pairWidth} * sizeof(FloatPixel));
        else
            status_ = E_OUTOFMEMORY;
    }

    ~PackedYuvCodec() override { FlushPairRow(); }

    void DecodeRow(std::uint32_t row, std::uint32_t slice, FloatPixel* out) override {
        if (row >= height_ || slice >= depth_) return;
        if (!LoadPairRow(row + box_.top, slice + box_.front, true)) return;
        const std::size_t bytes = std::size_t{width_} * sizeof(FloatPixel);
        std::memcpy(static_cast<void*>(out), rowBuffer_.get() + (box_.left - pairLeft_), bytes);
        if (colorKey_ != 0) ApplyColorKey(out, width_);
        GammaDecodeRow(out, width_);
    }

    void EncodeRow(std::uint32_t row, std::uint32_t slice, FloatPixel* in) override {
        if (row >= height_ || slice >= depth_) return;
        const FloatPixel* px = PrepareEncodeRow(in, width_);
        // A box that starts or ends inside a pair reads the row first, so the
        // partner pixels outside the box are kept.
        if (!LoadPairRow(row + box_.top, slice + box_.front, pairRight_ - pairLeft_ != width_)) return;
        const std::size_t bytes = std::size_t{width_} * sizeof(FloatPixel);
        std::memcpy(static_cast<void*>(rowBuffer_.get() + (box_.left - pairLeft_)), px, bytes);
        dirty_ = true;
    }

    // The key is compared exactly as given.
    void QuantizeColorKey() override {}

private:
    std::uint8_t* PairAddress(std::uint32_t y, std::uint32_t z, std::uint32_t pair) const {
        return origin_ + std::size_t{y} * rowPitch_ + std::size_t{z} * slicePitch_ + 2 * std::size_t{pairLeft_} +
               4 * std::size_t{pair};
    }

    std::uint32_t Byte(std::uint32_t word, std::uint32_t shift) const { return (word >> shift) & 0xFF; }

    // Makes absolute row y of slice z the cached row, writing the old one
    // back first; `read` fills it from memory. False without a row buffer.
    bool LoadPairRow(std::uint32_t y, std::uint32_t z, bool read) {
        if (rowBuffer_ == nullptr) return false;
        if (cached_ && y == cachedRow_ && z == cachedSlice_) return true;
        FlushPairRow();
        cached_ = true;
        cachedRow_ = y;
        cachedSlice_ = z;
        if (!read) return true;
        const std::uint32_t pairs = (pairRight_ - pairLeft_) / 2;
        for (std::uint32_t i = 0; i < pairs; ++i) {
            const std::uint8_t* p = PairAddress(y, z, i);
            const std::uint32_t w0 = p[0] | (p[1] << 8), w1 = p[2] | (p[3] << 8);
            FloatPixel* out = rowBuffer_.get() + 2 * i;
            if (yuv_) {
                const float u = static_cast<float>(static_cast<int>(Byte(w0, pairShift_)) - 128);
                const float v = static_cast<float>(static_cast<int>(Byte(w1, pairShift_)) - 128);
                const std::uint32_t ys[2] = {Byte(w0, ownShift_), Byte(w1, ownShift_)};
                for (int k = 0; k < 2; ++k) {
                    const float luma = static_cast<float>(static_cast<int>(ys[k]) - 16) * 0.00456621f;
                    out[k] = {Clamp01(luma + 0.00625893f * v), Clamp01(luma - 0.00153632f * u - 0.00318811f * v),
                              Clamp01(luma + 0.00791071f * u), 1.0f};
                }
            } else {
                const float r = static_cast<float>(Byte(w0, pairShift_)) * k1Over255;
                const float b = static_cast<float>(Byte(w1, pairShift_)) * k1Over255;
                out[0] = {r, static_cast<float>(Byte(w0, ownShift_)) * k1Over255, b, 1.0f};
                out[1] = {r, static_cast<float>(Byte(w1, ownShift_)) * k1Over255, b, 1.0f};
            }
        }
        return true;
    }

    // Writes the cached row if it holds pixels not yet in memory. A pair
    // takes its shared bytes (U and V, or R and B) from its first pixel.
    void FlushPairRow() {
        if (!dirty_ || rowBuffer_ == nullptr) return;
        const std::uint32_t pairs = (pairRight_ - pairLeft_) / 2;
        for (std::uint32_t i = 0; i < pairs; ++i) {
            const FloatPixel& p0 = rowBuffer_[2 * i];
            const FloatPixel& p1 = rowBuffer_[2 * i + 1];
            std::uint32_t own0, own1, shared0, shared1;
            if (yuv_) {
                own0 = OffsetByte(65.481f * p0.r + 128.553f * p0.g + 24.966f * p0.b + 0.5f, 16);
                own1 = OffsetByte(65.481f * p1.r + 128.553f * p1.g + 24.966f * p1.b + 0.5f, 16);
                shared0 = OffsetByte(112.0f * p0.b - 74.203f * p0.g - 37.797f * p0.r + 0.5f, 128);
                shared1 = OffsetByte(112.0f * p0.r - (18.214f * p0.b + 93.786f * p0.g) + 0.5f, 128);
            } else {
                own0 = ToByte(p0.g * 255.0f + 0.5f);
                own1 = ToByte(p1.g * 255.0f + 0.5f);
                shared0 = ToByte(p0.r * 255.0f + 0.5f);
                shared1 = ToByte(p0.b * 255.0f + 0.5f);
            }
            const std::uint32_t w0 = (own0 << ownShift_) | (shared0 << pairShift_);
            const std::uint32_t w1 = (own1 << ownShift_) | (shared1 << pairShift_);
            std::uint8_t* p = PairAddress(cachedRow_, cachedSlice_, i);
            p[0] = static_cast<std::uint8_t>(w0);
            p[1] = static_cast<std::uint8_t>(w0 >> 8);
            p[2] = static_cast<std::uint8_t>(w1);
            p[3] = static_cast<std::uint8_t>(w1 >> 8);
        }
        dirty_ = false;
    }

    std::unique_ptr<FloatPixel[]> rowBuffer_;  // pixels pairLeft_ to pairRight_ - 1 of the cached row
    std::uint32_t pairLeft_;           // box_.left rounded down to even
    std::uint32_t pairRight_;          // box_.right rounded up to even
    bool cached_ = false;
    std::uint32_t cachedRow_ = 0;      // absolute row and slice of the cached row
    std::uint32_t cachedSlice_ = 0;
    bool dirty_ = false;
    std::uint8_t ownShift_;
    std::uint8_t pairShift_;
    bool yuv_;
};

}  // namespace

std::unique_ptr<PixelCodec> CreatePackedYuvCodec(const PixelRegion& region, const PairFormat& layout) {
    if (region.box.right == std::numeric_limits<std::uint32_t>::max()) return nullptr;  // no whole pair ends there
    return std::unique_ptr<PixelCodec>(new (std::nothrow) PackedYuvCodec(region, layout));
}

}  // namespace qv::detail

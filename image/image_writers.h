// The three container writers behind WriteImageToMemory, and the
// little-endian byte output they share.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "quorvane/image/decoded_image.h"

namespace qv {

// Each writer checks the record, sizes the whole file first (refusing files
// past 4 GiB, which the readers' 32-bit sizes cannot take), then fills `out`.
bool DdsHoldsFormat(D3DFORMAT format);
bool PngHoldsFormat(D3DFORMAT format);
bool BmpHoldsFormat(D3DFORMAT format);
HRESULT WriteDdsImage(const DecodedImage& image, std::vector<std::uint8_t>* out);
HRESULT WritePngImage(const DecodedImage& image, std::vector<std::uint8_t>* out);
HRESULT WriteBmpImage(const DecodedImage& image, std::vector<std::uint8_t>* out);

// Writes into a buffer sized beforehand; every store is inside it.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>* out) : out_(out) {}

    std::size_t Offset() const { return offset_; }
    bool Fits(std::size_t count) const { return count <= out_->size() - offset_; }

    bool PutU8(std::uint8_t value) { return Put(&value, 1); }
    bool PutU16(std::uint16_t value) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        return Put(bytes, 2);
    }
    bool PutU32(std::uint32_t value) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        return Put(bytes, 4);
    }
    bool Put(const void* bytes, std::size_t count) {
        if (!Fits(count)) return false;
        if (count != 0) std::memcpy(out_->data() + offset_, bytes, count);
        offset_ += count;
        return true;
    }
    bool Zeros(std::size_t count) {
        if (!Fits(count)) return false;
        std::memset(out_->data() + offset_, 0, count);
        offset_ += count;
        return true;
    }

private:
    std::vector<std::uint8_t>* out_;
    std::size_t offset_ = 0;
};

// Resizes `out` to `size` bytes; false when memory runs out.
bool ResizeOutput(std::vector<std::uint8_t>* out, std::size_t size);

// The largest file the writers make: the readers take 32-bit sizes.
inline constexpr std::uint64_t kMaxFileBytes = UINT32_MAX;

}  // namespace qv

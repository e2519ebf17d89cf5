// Fuzzes the PNG reader against libpng on the same bytes: the libpng-based
// reader the PNG reader replaced (built into this target only) must give the
// same record, pixels and palette, or both must refuse the file.
//
// The last input byte picks the options (bit 0: describe only, bit 1: set
// every chunk's CRC right first, so that mutations inside chunks reach the
// decoders instead of stopping at the CRC check); the bytes before it are the
// file image, copied into a buffer of exactly that size.
#include <cstdint>
#include <cstring>
#include <vector>

#include <libdeflate.h>

#include "fuzz/fuzz_support.h"
#include "image/readers.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/platform/win_types_global.h"

namespace qv {
HRESULT ReadPngImageWithLibpng(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);
}  // namespace qv

namespace {

using qv::fuzz::Check;

std::uint32_t BigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void FixCrcs(std::vector<std::uint8_t>* file) {
    std::size_t at = 8;
    while (at + 12 <= file->size()) {
        const std::uint32_t length = BigEndian(file->data() + at);
        if (length > file->size() - at - 12) break;
        const std::uint32_t crc = libdeflate_crc32(0, file->data() + at + 4, std::size_t{length} + 4);
        std::uint8_t* out = file->data() + at + 8 + length;
        out[0] = static_cast<std::uint8_t>(crc >> 24);
        out[1] = static_cast<std::uint8_t>(crc >> 16);
        out[2] = static_cast<std::uint8_t>(crc >> 8);
        out[3] = static_cast<std::uint8_t>(crc);
        at += 12 + length;
    }
}

// Whether a chunk before the first IDAT chunk declares much more data than
// the file holds. Both readers must read such a chunk to reach the image
// data, so both refuse the file; libpng first allocates and clears a buffer
// of the declared size (up to 2 GiB), which would make the run crawl, so
// its answer is taken as known.
bool DeclaresHugeChunkBeforeImageData(const std::vector<std::uint8_t>& file) {
    constexpr std::uint32_t kHuge = 1u << 20;
    std::size_t at = 8;
    while (at + 8 <= file.size()) {
        const std::uint32_t length = BigEndian(file.data() + at);
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) return false;
        if (length > file.size() - at - 8) return length > kHuge;
        if (file.size() - at - 8 - length < 4) return false;
        at += std::size_t{length} + 12;
    }
    return false;
}

struct Outcome {
    bool ok = false;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::uint32_t width = 0, height = 0, rowPitch = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;
};

Outcome Read(HRESULT (*reader)(qv::DecodedImage*, const std::uint8_t*, std::uint32_t),
             const std::vector<std::uint8_t>& file, bool decodePixels) {
    Outcome out;
    qv::DecodedImage image;
    image.decodePixels = decodePixels;
    out.ok = SUCCEEDED(reader(&image, file.data(), static_cast<std::uint32_t>(file.size())));
    if (!out.ok) return out;
    out.format = image.format;
    out.width = image.width;
    out.height = image.height;
    out.rowPitch = image.rowPitch;
    if (image.pixels != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(image.pixels);
        out.pixels.assign(p, p + std::size_t{image.rowPitch} * image.height);
    }
    if (image.palette != nullptr) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(image.palette);
        out.palette.assign(p, p + 256 * sizeof(PALETTEENTRY));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 22)) return 0;
    const std::uint8_t options = data[size - 1];
    std::vector<std::uint8_t> file(data, data + size - 1);
    if ((options & 2) != 0) FixCrcs(&file);
    const bool decodePixels = (options & 1) == 0;

    const Outcome ours = Read(qv::ReadPngImage, file, decodePixels);
    if (DeclaresHugeChunkBeforeImageData(file)) {
        Check(!ours.ok);
        return 0;
    }
    const Outcome libpng = Read(qv::ReadPngImageWithLibpng, file, decodePixels);
    Check(ours.ok == libpng.ok);
    if (!ours.ok) return 0;
    Check(ours.format == libpng.format);
    Check(ours.width == libpng.width && ours.height == libpng.height && ours.rowPitch == libpng.rowPitch);
    Check(ours.pixels == libpng.pixels);
    Check(ours.palette == libpng.palette);
    return 0;
}

// Portable pixmaps: "P3" (decimal text) and "P6" (binary bytes), read into
// X8R8G8B8 pixels, top row first. The other members of the family (P1, P2,
// P4, P5) are not read.
#include <cstdint>
#include <iterator>

#include "image/byte_cursor.h"
#include "image/load_error_internal.h"
#include "image/pixel_allocation.h"
#include "image/readers.h"
#include "image/three_byte_pixels.h"

namespace qv {
namespace {

bool IsBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// A file value scaled to 0..255. Values above the maximum are clamped rather
// than let their extra bits spill into the neighbouring channel.
std::uint32_t Scale(std::uint32_t value, std::uint32_t maxValue) {
    if (value >= maxValue) return 255;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) * 255u / maxValue);
}

enum Field : std::uint32_t { kWidth, kHeight, kMaxValue, kRed, kGreen, kBlue };

// Binary samples to 0xFFRRGGBB words, scaled when the maximum is not 255.
void ConvertPixels(const std::uint8_t* in, std::uint32_t* out, std::uint32_t count, std::uint32_t maxValue) {
    if (maxValue == 255) {
        ChosenThreeBytePixelKernels().widenRgb(in, out, count);
        return;
    }
    std::uint8_t table[256];
    for (std::uint32_t v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(Scale(v, maxValue));
    for (std::uint32_t i = 0; i < count; ++i, in += 3)
        out[i] = 0xFF000000u | (static_cast<std::uint32_t>(table[in[0]]) << 16) |
                 (static_cast<std::uint32_t>(table[in[1]]) << 8) | table[in[2]];
}

// One separator byte follows the maximum value; a carriage return and the
// byte after it count as one separator.
bool SkipSeparator(ByteCursor& cursor) {
    if (cursor.Peek() == '\r' && cursor.Has(2)) return cursor.Skip(2);
    return cursor.Skip(1);
}

HRESULT ReadBinaryPixels(ByteCursor& cursor, std::uint32_t maxValue, std::uint32_t* out, std::uint32_t count) {
    if (!SkipSeparator(cursor)) return RefuseImage(LoadErrorCause::Truncated, "no pixel data");
    const std::uint32_t whole = cursor.Remaining() / 3 < count ? cursor.Remaining() / 3 : count;
    ConvertPixels(cursor.Take(whole * 3), out, whole, maxValue);
    return whole == count ? S_OK : RefuseImage(LoadErrorCause::Truncated, "the pixel data ends early");
}

// The binary pixels straight into destination rows; true when written. The
// rows are the record's bytes (X8R8G8B8 with 0xFF on top), which a transfer
// copies unchanged into X8R8G8B8 and turns into opaque A8R8G8B8. Nothing is
// written unless every pixel is there.
bool WriteBinaryRows(ByteCursor cursor, std::uint32_t maxValue, std::uint32_t width, std::uint32_t height,
                     RowSink* sink) {
    if (sink == nullptr || !SkipSeparator(cursor)) return false;
    if (cursor.Remaining() / 3 / width < height) return false;
    const DestinationRows rows = sink->Open(width, height, kFourByteColour, std::size(kFourByteColour));
    if (rows.top == nullptr) return false;
    const std::uint8_t* in = cursor.Position();
    for (std::uint32_t y = 0; y < height; ++y, in += std::size_t{width} * 3)
        ConvertPixels(in, reinterpret_cast<std::uint32_t*>(rows.top + std::size_t{y} * rows.pitch), width, maxValue);
    sink->Written();
    return true;
}

}  // namespace

HRESULT ReadPpmImageToRows(DecodedImage* image, const std::uint8_t* data, std::uint32_t size, RowSink* sink) {
    if (data == nullptr || size <= 2 || data[0] != 'P' || (data[1] != '3' && data[1] != '6')) return E_FAIL;
    const bool binary = data[1] == '6';
    ByteCursor cursor(data, size);
    cursor.Skip(2);

    std::uint32_t field = kWidth;
    std::uint32_t maxValue = 255;
    std::uint32_t width = 0;
    std::uint32_t pixelCount = 0;
    std::uint32_t next = 0;  // index of the pixel being built
    std::uint32_t* pixels = nullptr;
    std::uint32_t pixelBytes = 0;

    while (!cursor.AtEnd()) {
        const std::uint8_t c = cursor.Peek();
        if (IsBlank(c)) {
            cursor.Skip(1);
            continue;
        }
        if (c == '#') {
            const std::int64_t lineFeed = cursor.Find('\n', cursor.Remaining());
            cursor.Skip(lineFeed < 0 ? cursor.Remaining() : static_cast<std::uint32_t>(lineFeed) + 1);
            continue;
        }
        std::uint32_t value = 0;
        while (!cursor.AtEnd() && !IsBlank(cursor.Peek())) {
            const std::uint8_t digit = cursor.Peek();
            if (!IsDigit(digit))
                return RefuseImage(field < kRed ? LoadErrorCause::BadHeader : LoadErrorCause::CorruptData,
                                   "a character that is not a digit where a number belongs");
            value = value * 10u + (digit - '0');  // wraps like any unsigned 32-bit count
            cursor.Skip(1);
        }

        switch (field) {
        case kWidth:
            if (value == 0) return RefuseImage(LoadErrorCause::BadHeader, "the width is zero");
            width = value;
            field = kHeight;
            break;
        case kHeight: {
            if (value == 0) return RefuseImage(LoadErrorCause::BadHeader, "the height is zero");
            std::uint32_t bytes = 0;
            if (!CheckedMultiply(width, value, 4, &bytes))
                return RefuseImage(LoadErrorCause::TooLarge, "the pixel memory size does not fit in 32 bits");
            pixelCount = width * value;
            // Every pixel takes at least three bytes of a binary file and six
            // of a text file; a file too short for that is refused before
            // its pixel memory is allocated.
            const std::uint64_t least = static_cast<std::uint64_t>(pixelCount) * (binary ? 3u : 6u) - (binary ? 0u : 1u);
            if (least > cursor.Remaining())
                return RefuseImage(LoadErrorCause::Truncated, "too little data for the pixels the header promises");
            // A binary file loaded for a destination may go straight into
            // it: its pixel memory waits until the destination is refused.
            const HRESULT hr = binary && sink != nullptr ? CheckPixelMemory(bytes) : AllocatePixels(image, bytes);
            if (FAILED(hr)) return hr;
            pixels = static_cast<std::uint32_t*>(image->pixels);
            pixelBytes = bytes;
            image->format = D3DFMT_X8R8G8B8;
            image->rowPitch = width * 4;
            image->width = width;
            image->height = value;
            image->depth = 1;
            image->slicePitch = 0;
            field = kMaxValue;
            break;
        }
        case kMaxValue:
            if (value == 0) return RefuseImage(LoadErrorCause::BadHeader, "the maximum value is zero");
            maxValue = value;
            if (binary) {
                if (maxValue > 255)
                    return RefuseImage(LoadErrorCause::UnsupportedVariant, "two-byte samples (maximum above 255)");
                if (WriteBinaryRows(cursor, maxValue, image->width, image->height, sink)) return S_OK;
                if (pixels == nullptr) {
                    const HRESULT hr = AllocatePixels(image, pixelBytes);
                    if (FAILED(hr)) return hr;
                    pixels = static_cast<std::uint32_t*>(image->pixels);
                }
                return ReadBinaryPixels(cursor, maxValue, pixels, pixelCount);
            }
            field = kRed;
            break;
        case kRed:
            if (next >= pixelCount) return RefuseImage(LoadErrorCause::CorruptData, "more samples than pixels");
            pixels[next] = 0xFF000000u | (Scale(value, maxValue) << 16);
            field = kGreen;
            break;
        case kGreen:
            pixels[next] |= Scale(value, maxValue) << 8;
            field = kBlue;
            break;
        default:  // kBlue
            pixels[next] |= Scale(value, maxValue);
            if (++next == pixelCount) return S_OK;
            field = kRed;
            break;
        }
    }
    return RefuseImage(LoadErrorCause::Truncated, field < kRed ? "the header ends early" : "the pixel data ends early");
}

HRESULT ReadPpmImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size) {
    return ReadPpmImageToRows(image, data, size, nullptr);
}

}  // namespace qv

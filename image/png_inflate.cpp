// The file is in memory, so the IDAT data is inflated in one call into one
// buffer (data split over several IDAT chunks is first joined where the
// caller allows). Only when that fast path fails or cannot prove the file
// sound (a corrupt or short stream, data beyond the picture, a bad CRC in
// the chunks it used), or when split data has no room to be joined, is the
// data inflated piece by piece, in the order and in the pieces a streaming
// row reader takes it, so that the file is refused for the first fault such
// a reader meets, or read when that reader would never have noticed the
// fault.
#include "image/png_inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/byte_cursor.h"
#include "image/load_error_internal.h"

namespace qv {
namespace {

constexpr std::uint32_t kIdatTag = 0x49444154u;  // "IDAT"
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;
// The piece of a chunk's data a streaming reader takes at once.
constexpr std::uint32_t kReadPiece = 8192;
constexpr std::uint8_t kFilterTypes = 5;

struct Adam7 {
    std::uint32_t x0, y0, dx, dy;
};
constexpr Adam7 kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

bool FilterBytesValid(const PngLayout& layout, const std::uint8_t* out) {
    for (std::uint32_t p = 0; p < layout.passCount; ++p) {
        const PngPass& pass = layout.passes[p];
        const std::uint8_t* row = out + pass.offset;
        for (std::uint32_t y = 0; y < pass.height; ++y, row += std::size_t{pass.rowBytes} + 1)
            if (*row >= kFilterTypes) return false;
    }
    return true;
}

// One complete IDAT chunk: its data and whether its CRC matches.
struct IdatChunk {
    const std::uint8_t* data;
    std::uint32_t length;
    bool crcOk;
};

// The run of complete, well-formed IDAT chunks from the first one on.
std::vector<IdatChunk> GatherIdat(const std::uint8_t* data, std::uint32_t size, const PngChunks& chunks) {
    std::vector<IdatChunk> found;
    ByteCursor cursor(data, size);
    cursor.SeekTo(chunks.firstIdat);
    for (;;) {
        const std::uint8_t* head = cursor.Take(8);
        if (head == nullptr) break;
        const std::uint32_t length = LoadBigEndian32(head);
        if (LoadBigEndian32(head + 4) != kIdatTag || length > kMaxChunkLength) break;
        const std::uint8_t* body = cursor.Take(length);
        const std::uint8_t* crc = body != nullptr ? cursor.Take(4) : nullptr;
        if (crc == nullptr) break;
        found.push_back({body, length, PngChunkCrc(head + 4, length) == LoadBigEndian32(crc)});
    }
    return found;
}

// Inflates with libdeflate; true when the picture came out whole from a
// sound stream whose chunks a streaming reader would accept. False, too,
// when the data of several chunks does not fit where it may be joined.
bool InflateAtOnce(const std::uint8_t* data, std::uint32_t size, const PngChunks& chunks, const PngLayout& layout,
                   std::uint8_t* out, const PngJoinSpace& join) {
    std::vector<IdatChunk> idat;
    try {
        idat = GatherIdat(data, size, chunks);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (idat.empty()) return false;
    const std::uint8_t* stream = idat[0].data;
    std::size_t streamBytes = idat[0].length;
    std::unique_ptr<std::uint8_t[]> joined;
    if (idat.size() > 1) {
        std::uint64_t total = 0;
        for (const IdatChunk& chunk : idat) total += chunk.length;
        if (total == 0 || total > join.bytes) return false;
        streamBytes = static_cast<std::size_t>(total);
        std::uint8_t* into = join.memory;
        if (into == nullptr) {
            joined.reset(new (std::nothrow) std::uint8_t[streamBytes]);
            if (joined == nullptr) return false;
            into = joined.get();
        }
        std::size_t at = 0;
        for (const IdatChunk& chunk : idat) {
            if (chunk.length != 0) std::memcpy(into + at, chunk.data, chunk.length);
            at += chunk.length;
        }
        stream = into;
    }

    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (inflater == nullptr) return false;
    std::size_t usedIn = 0;
    std::size_t madeOut = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        inflater, stream, streamBytes, out, static_cast<std::size_t>(layout.inflatedBytes), &usedIn, &madeOut);
    libdeflate_free_decompressor(inflater);
    if (result != LIBDEFLATE_SUCCESS || madeOut != layout.inflatedBytes || usedIn == 0) return false;

    // A streaming reader checks the CRC of every chunk up to the one the
    // stream ends in, and no further.
    std::size_t start = 0;
    for (const IdatChunk& chunk : idat) {
        if (!chunk.crcOk) return false;
        start += chunk.length;
        if (usedIn <= start) break;
    }
    return true;
}

// The inflation as a streaming row reader does it: chunk data in pieces of
// at most kReadPiece bytes, one filtered row at a time.
class StreamingInflate {
public:
    StreamingInflate(const std::uint8_t* data, std::uint32_t size, const PngChunks& chunks)
        : cursor_(data, size) {
        cursor_.SeekTo(chunks.firstIdat);
        const std::uint8_t* head = cursor_.Take(8);  // checked by the chunk reader
        left_ = LoadBigEndian32(head);
        crc_ = libdeflate_crc32(0, head + 4, 4);
    }
    ~StreamingInflate() {
        if (open_) inflateEnd(&z_);
    }
    StreamingInflate(const StreamingInflate&) = delete;
    StreamingInflate& operator=(const StreamingInflate&) = delete;

    HRESULT Start() {
        std::memset(&z_, 0, sizeof z_);
        // Window size 0: the one the stream's header declares.
        if (inflateInit2(&z_, 0) != Z_OK) return RefuseImage(LoadErrorCause::OutOfMemory, "no memory to inflate");
        open_ = true;
        return S_OK;
    }

    HRESULT ReadRow(std::uint8_t* row, std::uint32_t bytes) {
        z_.next_out = row;
        std::uint32_t wanted = bytes;
        do {
            if (z_.avail_in == 0) {
                const HRESULT more = NextPiece();
                if (FAILED(more)) return more;
            }
            z_.avail_out = wanted;
            const int result = inflate(&z_, Z_NO_FLUSH);
            wanted = z_.avail_out;
            if (result == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (result != Z_OK) return RefuseCorrupt(z_.msg != nullptr ? z_.msg : "bad compressed data");
        } while (wanted > 0);
        if (wanted > 0) return RefuseImage(LoadErrorCause::Truncated, "IDAT: not enough image data");
        if (row[0] >= kFilterTypes) return RefuseImage(LoadErrorCause::CorruptData, "IDAT: bad filter type");
        return S_OK;
    }

    // After the last row, unless the stream has ended: one step towards its
    // end and, once a step has given data beyond the picture, steps until the
    // stream ends (faults in the stream itself go unnoticed, but not the
    // lack of a further IDAT chunk when more data is wanted); then the rest
    // of the chunk and its CRC.
    HRESULT Finish() {
        bool extra = false;
        while (!ended_) {
            if (z_.avail_in == 0) {
                const HRESULT more = NextPiece();
                if (FAILED(more)) return more;
            }
            std::uint8_t scratch[1024];
            z_.next_out = scratch;
            z_.avail_out = sizeof scratch;
            const int result = inflate(&z_, Z_NO_FLUSH);
            extra = extra || z_.avail_out != sizeof scratch;
            if (result != Z_OK || !extra) break;
        }
        return FinishChunk();
    }

private:
    static HRESULT RefuseCorrupt(const char* message) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "IDAT: %s", message);
        return RefuseImage(LoadErrorCause::CorruptData, detail);
    }

    HRESULT FinishChunk() {
        const std::uint8_t* rest = cursor_.Take(left_);
        const std::uint8_t* crc = rest != nullptr ? cursor_.Take(4) : nullptr;
        if (crc == nullptr) return RefuseImage(LoadErrorCause::Truncated, "read error: the file ends inside the image data");
        if (left_ != 0) crc_ = libdeflate_crc32(crc_, rest, left_);
        left_ = 0;
        if (crc_ != LoadBigEndian32(crc)) return RefuseImage(LoadErrorCause::CorruptData, "IDAT: CRC error");
        return S_OK;
    }

    HRESULT NextPiece() {
        while (left_ == 0) {
            const HRESULT finished = FinishChunk();
            if (FAILED(finished)) return finished;
            const std::uint8_t* head = cursor_.Take(8);
            if (head == nullptr) return RefuseImage(LoadErrorCause::Truncated, "read error: the file ends inside the image data");
            const std::uint32_t length = LoadBigEndian32(head);
            if (length > kMaxChunkLength) return RefuseImage(LoadErrorCause::CorruptData, "a chunk length out of range");
            if (!IsPngChunkType(head + 4)) return RefuseImage(LoadErrorCause::CorruptData, "an invalid chunk type");
            if (LoadBigEndian32(head + 4) != kIdatTag) return RefuseImage(LoadErrorCause::Truncated, "IDAT: not enough image data");
            left_ = length;
            crc_ = libdeflate_crc32(0, head + 4, 4);
        }
        const std::uint32_t take = left_ < kReadPiece ? left_ : kReadPiece;
        const std::uint8_t* piece = cursor_.Take(take);
        if (piece == nullptr) return RefuseImage(LoadErrorCause::Truncated, "read error: the file ends inside the image data");
        crc_ = libdeflate_crc32(crc_, piece, take);
        left_ -= take;
        z_.next_in = const_cast<std::uint8_t*>(piece);
        z_.avail_in = take;
        return S_OK;
    }

    ByteCursor cursor_;
    std::uint32_t left_ = 0;  // data bytes of the current chunk not yet taken
    std::uint32_t crc_ = 0;
    z_stream z_{};
    bool open_ = false;
    bool ended_ = false;
};

HRESULT InflateStreaming(const std::uint8_t* data, std::uint32_t size, const PngChunks& chunks,
                         const PngLayout& layout, std::uint8_t* out) {
    StreamingInflate stream(data, size, chunks);
    HRESULT result = stream.Start();
    if (FAILED(result)) return result;
    for (std::uint32_t p = 0; p < layout.passCount; ++p) {
        const PngPass& pass = layout.passes[p];
        std::uint8_t* row = out + pass.offset;
        for (std::uint32_t y = 0; y < pass.height; ++y, row += std::size_t{pass.rowBytes} + 1) {
            result = stream.ReadRow(row, pass.rowBytes + 1);
            if (FAILED(result)) return result;
        }
    }
    return stream.Finish();
}

}  // namespace

PngLayout MakePngLayout(const PngChunks& chunks) {
    PngLayout layout;
    const std::uint32_t bitsPerPixel = PngChannels(chunks.colourType) * chunks.bitDepth;
    layout.filterStride = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
    const std::uint32_t passes = chunks.interlaced ? 7 : 1;
    std::uint64_t offset = 0;
    for (std::uint32_t i = 0; i < passes; ++i) {
        const Adam7 step = chunks.interlaced ? kAdam7[i] : Adam7{0, 0, 1, 1};
        PngPass pass;
        pass.x0 = step.x0;
        pass.y0 = step.y0;
        pass.dx = step.dx;
        pass.dy = step.dy;
        pass.width = chunks.width > step.x0 ? (chunks.width - step.x0 + step.dx - 1) / step.dx : 0;
        pass.height = chunks.height > step.y0 ? (chunks.height - step.y0 + step.dy - 1) / step.dy : 0;
        if (pass.width == 0 || pass.height == 0) continue;
        pass.rowBytes = static_cast<std::uint32_t>((std::uint64_t{pass.width} * bitsPerPixel + 7) / 8);
        pass.offset = offset;
        offset += std::uint64_t{pass.height} * (pass.rowBytes + 1);
        layout.passes[layout.passCount++] = pass;
    }
    layout.inflatedBytes = offset;
    return layout;
}

HRESULT InflatePngData(const std::uint8_t* data, std::uint32_t size, const PngChunks& chunks,
                       const PngLayout& layout, std::uint8_t* out, const PngJoinSpace& join) {
    if (InflateAtOnce(data, size, chunks, layout, out, join)) {
        if (FilterBytesValid(layout, out)) return S_OK;
        // The streaming reader meets the bad filter byte or another fault
        // first; which one decides the cause.
    }
    return InflateStreaming(data, size, chunks, layout, out);
}

}  // namespace qv

// JPEG (JFIF) files over libjpeg, interface version 62 (libjpeg-turbo, whose
// BGRX output colour space gives colour rows in X8R8G8B8 memory order).
//
// The whole file image is libjpeg's one input buffer. libjpeg's errors come
// back through a long jump and become E_FAIL; so do its warnings that the
// picture is not whole (libjpeg itself would fill in the missing part and
// carry on). Nothing is shown. Output rows are L8 for greyscale files and
// X8R8G8B8 for colour; colour rows go straight into a destination's rows
// only when the stream looks whole, since rows written before a refusal
// would stay there.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "image/byte_cursor.h"
#include "image/clear_top_bytes.h"
#include "image/load_error_internal.h"
#include "image/pixel_allocation.h"
#include "image/readers.h"
#include "math/library_queries.h"

namespace qv {
namespace {

// The error manager with the jump buffer right behind it, so the error exit
// finds the buffer from the pointer the decompressor holds.
struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool headerRead;  // errors from here on are in the coded picture data
    char message[JMSG_LENGTH_MAX];
};

// Warnings that leave the picture whole: bytes between markers that belong
// to nothing, and markers that carry no pixels. Every other warning means
// that libjpeg has filled in what the data did not give (it ended early, a
// code was bad, a restart marker was lost): such a file is corrupt and is
// refused at the first of them, before any more work is done on it.
bool IsHarmlessWarning(int code) {
    switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_ICC: return true;
    default: return false;
    }
}

// Why libjpeg gave up (or would have filled the picture in): the cause of
// the refusal. Errors before the header is read are header errors, later
// ones are in the coded data.
LoadErrorCause CauseOf(int code, bool headerRead) {
    switch (code) {
    case JERR_INPUT_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF: return LoadErrorCause::Truncated;
    case JERR_OUT_OF_MEMORY: return LoadErrorCause::OutOfMemory;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
    case JERR_NO_BACKING_STORE: return LoadErrorCause::TooLarge;
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_CCIR601_NOTIMPL:
    case JERR_COMPONENT_COUNT:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_EMPTY_IMAGE:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_SOF_UNSUPPORTED: return LoadErrorCause::UnsupportedVariant;
    default: return headerRead ? LoadErrorCause::CorruptData : LoadErrorCause::BadHeader;
    }
}

// Records why libjpeg stopped. Data that does not start like a JPEG stream
// is not refused: it is just not this reader's.
HRESULT RefuseFromLibjpeg(const ErrorManager& errors) {
    const int code = errors.manager.msg_code;
    if (code == JERR_NO_SOI || code == JERR_INPUT_EMPTY) return E_FAIL;
    return RefuseImage(CauseOf(code, errors.headerRead), errors.message);
}

struct MemorySource {
    jpeg_source_mgr manager;
    const JOCTET* data;
    std::uint32_t size;
    bool handedOver;
};

[[noreturn]] void ExitOnError(j_common_ptr info) {
    (*info->err->output_message)(info);
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Traces are dropped; a warning that the picture is not whole ends the
// decoding the way an error does.
void OnMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    ++info->err->num_warnings;
    if (IsHarmlessWarning(info->err->msg_code)) return;
    ExitOnError(info);
}

void OutputNothing(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The whole file image is handed over once. When libjpeg asks again, the
// file ended before the picture did: that is an error, not a cue to start
// over from the first byte.
boolean FillInputBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<MemorySource*>(info->src);
    if (source->handedOver) ERREXIT(info, JERR_INPUT_EOF);
    source->handedOver = true;
    source->manager.next_input_byte = source->data;
    source->manager.bytes_in_buffer = source->size;
    return TRUE;
}

// A skip past the end of the buffer (a marker whose length reaches beyond
// the file) ends the data.
void SkipInputData(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = info->src;
    const auto skip = static_cast<std::size_t>(count);
    if (skip > source->bytes_in_buffer) {
        source->next_input_byte += source->bytes_in_buffer;
        source->bytes_in_buffer = 0;
        return;
    }
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
}

struct JpegReadState {
    JpegReadState() = default;
    JpegReadState(const JpegReadState&) = delete;
    JpegReadState& operator=(const JpegReadState&) = delete;
    // Also when an allocation of ours throws past the decoder: libjpeg's
    // memory is freed on every way out.
    ~JpegReadState() {
        if (created) jpeg_destroy_decompress(&decompressor);
    }

    jpeg_decompress_struct decompressor{};
    ErrorManager errors{};
    bool created = false;
};

void InstallSource(j_decompress_ptr info, const std::uint8_t* data, std::uint32_t size) {
    auto* source = static_cast<MemorySource*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(MemorySource)));
    source->manager.init_source = InitSource;
    source->manager.fill_input_buffer = FillInputBuffer;
    source->manager.skip_input_data = SkipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = TermSource;
    source->manager.next_input_byte = nullptr;
    source->manager.bytes_in_buffer = 0;
    source->data = data;
    source->size = size;
    source->handedOver = false;
    info->src = &source->manager;
}

// Holds the jump point. No object with a destructor lives in this frame, so
// a long jump back here skips no clean-up.
HRESULT DecodeJpeg(JpegReadState& state, DecodedImage* image, const std::uint8_t* data, std::uint32_t size,
                   RowSink* sink) {
    j_decompress_ptr info = &state.decompressor;
    if (setjmp(state.errors.jump) != 0) return RefuseFromLibjpeg(state.errors);

    jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    state.created = true;
    // Progressive files keep every coefficient in memory: that memory is
    // held to the pixel memory limit too, so a forged header cannot ask for
    // gigabytes (above it libjpeg stops for want of a backing store).
    info->mem->max_memory_to_use = static_cast<long>(PixelMemoryLimit());
    InstallSource(info, data, size);
    jpeg_read_header(info, TRUE);
    state.errors.headerRead = true;
    if (IsMmxAvailable() == 0) info->dct_method = JDCT_IFAST;

    // Refuse what cannot be returned before any decoding work is done: only
    // greyscale and colour (YCbCr or RGB) files are read. Colour rows come
    // out of libjpeg as blue, green, red, X: the X8R8G8B8 memory order.
    const bool colour = info->out_color_space == JCS_RGB;
    if (!colour && info->out_color_space != JCS_GRAYSCALE)
        return RefuseImage(LoadErrorCause::UnsupportedVariant, "neither greyscale nor colour (CMYK?)");
    if (colour) info->out_color_space = JCS_EXT_BGRX;
    jpeg_calc_output_dimensions(info);
    const std::uint32_t bytesPerPixel = colour ? 4 : 1;
    if (info->output_components != static_cast<int>(bytesPerPixel))
        return RefuseImage(LoadErrorCause::UnsupportedVariant, "an unexpected number of output components");
    std::uint32_t rowPitch = 0;
    std::uint32_t pixelBytes = 0;
    if (!CheckedMultiply(info->output_width, bytesPerPixel, &rowPitch) ||
        !CheckedMultiply(rowPitch, info->output_height, &pixelBytes))
        return RefuseImage(LoadErrorCause::TooLarge, "the pixel memory size does not fit in 32 bits");
    // Refused before libjpeg sets up its own buffers for the picture.
    if (image->decodePixels && FAILED(CheckPixelMemory(pixelBytes))) return E_FAIL;

    jpeg_start_decompress(info);
    image->format = bytesPerPixel == 1 ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    image->width = info->output_width;
    image->height = info->output_height;
    image->depth = 1;
    image->rowPitch = rowPitch;
    image->slicePitch = 0;
    if (!image->decodePixels) return S_OK;

    // Colour rows of B, G, R, 0xFF are A8R8G8B8 rows as they are, and
    // X8R8G8B8 rows once the fourth byte is 0: they go straight into a
    // destination of either format when the load offers one and the stream
    // looks whole. A stream that does not is decoded into the record, which
    // is transferred only when it is read to the end, so that a cut file
    // never touches the destination.
    DestinationRows destination;
    if (colour && sink != nullptr && JpegStreamLooksWhole(data, size))
        destination = sink->Open(info->output_width, info->output_height, kFourByteColour, std::size(kFourByteColour));
    std::uint8_t* pixels = destination.top;
    std::size_t pitch = destination.pitch;
    D3DFORMAT rowFormat = destination.format;
    if (pixels == nullptr) {
        const HRESULT hr = AllocatePixels(image, pixelBytes);
        if (FAILED(hr)) return hr;
        pixels = static_cast<std::uint8_t*>(image->pixels);
        pitch = rowPitch;
        rowFormat = image->format;
    }
    // libjpeg writes the rows straight into the pixel memory, top row first,
    // as many at a time as it produces together. X8R8G8B8 has a zero top
    // byte where libjpeg writes 0xFF: cleared while the rows are still in
    // the cache.
    const bool clearTopBytes = colour && rowFormat == D3DFMT_X8R8G8B8;
    constexpr int kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (info->output_scanline < info->output_height) {
        const JDIMENSION first = info->output_scanline;
        const JDIMENSION wanted = info->output_height - first < kRowsPerCall ? info->output_height - first : kRowsPerCall;
        for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = pixels + static_cast<std::size_t>(first + i) * pitch;
        const JDIMENSION read = jpeg_read_scanlines(info, rows, wanted);
        if (read == 0) return E_FAIL;
        if (clearTopBytes) {
            for (JDIMENSION i = 0; i < read; ++i) ClearTopBytes(rows[i], info->output_width);
        }
    }
    jpeg_finish_decompress(info);
    if (destination.top != nullptr) sink->Written();
    return S_OK;
}

}  // namespace

// Whether the stream looks whole: from the start-of-image marker, each
// marker segment lies inside the file, a frame header comes before the first
// scan, and the entropy-coded data of the last scan is followed by the
// end-of-image marker. A file cut short (above all one still being written)
// fails this; damage inside a scan's data does not show here.
bool JpegStreamLooksWhole(const std::uint8_t* data, std::uint32_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    std::size_t at = 2;
    bool frame = false;
    bool scan = false;
    while (at < size) {
        if (data[at] != 0xFF) return false;
        while (at < size && data[at] == 0xFF) ++at;  // fill bytes before a marker
        if (at >= size) return false;
        const std::uint8_t marker = data[at++];
        if (marker == 0xD9) return frame && scan;  // end of image
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) return false;
        if (size - at < 2) return false;
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        if (length < 2 || length > size - at) return false;
        at += length;
        if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)) frame = true;
        if (marker != 0xDA) continue;
        if (!frame) return false;
        scan = true;
        // The entropy-coded data: 0xFF 0x00 is a coded 0xFF and 0xFF 0xD0-D7
        // a restart marker; any other marker ends the scan.
        for (;;) {
            const void* found = std::memchr(data + at, 0xFF, size - at);
            if (found == nullptr) return false;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
            std::size_t next = at + 1;
            while (next < size && data[next] == 0xFF) ++next;
            if (next >= size) return false;
            const std::uint8_t byte = data[next];
            if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7)) {
                at = next + 1;
                continue;
            }
            at = next - 1;  // the marker's last 0xFF
            break;
        }
    }
    return false;
}

HRESULT ReadJpegImageToRows(DecodedImage* image, const std::uint8_t* data, std::uint32_t size, RowSink* sink) {
    if (data == nullptr || size == 0) return E_FAIL;
    JpegReadState state;
    state.decompressor.err = jpeg_std_error(&state.errors.manager);
    state.errors.manager.error_exit = ExitOnError;
    state.errors.manager.output_message = OutputNothing;
    state.errors.manager.emit_message = OnMessage;
    const HRESULT result = DecodeJpeg(state, image, data, size, sink);
    // A refusal of a JPEG stream that has not been named yet.
    if (FAILED(result) && state.errors.headerRead) RefuseImage(LoadErrorCause::CorruptData, "the scan lines stop early");
    return result;
}

}  // namespace qv

namespace qv {

HRESULT ReadJpegImage(DecodedImage* image, const std::uint8_t* data, std::uint32_t size) {
    return ReadJpegImageToRows(image, data, size, nullptr);
}

}  // namespace qv

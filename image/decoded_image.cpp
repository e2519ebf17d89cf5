// The decoded image record and the reader dispatch.
#include "quorvane/image/decoded_image.h"

#include <new>

#include "image/load_error_internal.h"
#include "image/readers.h"
#include "quorvane/pixel/pixel_format.h"

namespace qv {

DecodedImage::~DecodedImage() { Release(); }

void DecodedImage::Release() {
    if (pixels != nullptr && ownsPixels) delete[] static_cast<std::uint8_t*>(pixels);
    if (palette != nullptr && ownsPalette) delete[] palette;
    // Level chain first, then the face chain, then the array elements: one
    // by one, as a long array would nest deeply if each deleted the next.
    delete nextLevel;
    delete nextFace;
    for (DecodedImage* element = nextElement; element != nullptr;) {
        DecodedImage* next = element->nextElement;
        element->nextElement = nullptr;
        delete element;
        element = next;
    }
    pixels = nullptr;
    palette = nullptr;
    nextLevel = nullptr;
    nextFace = nullptr;
    nextElement = nullptr;
    ownsPixels = false;
    ownsPalette = false;
}

D3DFORMAT ClosestExternalFormat(D3DFORMAT format) {
    if (format == FMT_A16L16) return D3DFMT_A8L8;
    if (format == FMT_R16G16B16) return D3DFMT_R8G8B8;
    return format;
}

namespace {

using ReaderFunction = HRESULT (*)(DecodedImage*, const std::uint8_t*, std::uint32_t);
using RowReaderFunction = HRESULT (*)(DecodedImage*, const std::uint8_t*, std::uint32_t, RowSink*);

struct ReaderEntry {
    ImageFileFormat fileFormat;
    ReaderFunction read;
    RowReaderFunction readToRows = nullptr;  // for readers that can write into a destination
};

// Tried in this order; the first reader that succeeds wins, and the first
// that recognises its bytes and refuses them ends the search. Formats with a
// magic value come first. TGA has none, only plausibility tests, so it runs
// after all of them; a bare DIB has no file header at all and is the last
// resort.
constexpr ReaderEntry kReaders[] = {
    {ImageFileFormat::Bmp, ReadBmpImage, ReadBmpImageToRows},    // "BM" and the file-size field
    {ImageFileFormat::Ppm, ReadPpmImage, ReadPpmImageToRows},    // "P3" or "P6"
    {ImageFileFormat::Dds, ReadDdsImage},   // "DDS " and a 128-byte header
    {ImageFileFormat::Jpg, ReadJpegImage, ReadJpegImageToRows},  // the JPEG decoder's header reader
    {ImageFileFormat::Png, ReadPngImage, ReadPngImageToRows},    // the PNG signature
    {ImageFileFormat::Pfm, ReadPfmImage},   // "PF" or "Pf" and a line feed
    {ImageFileFormat::Hdr, ReadHdrImage},   // "#?RADIANCE"
    {ImageFileFormat::Tga, ReadTgaImage},   // plausible header, no magic
    {ImageFileFormat::Dib, ReadDibImage},   // an information header at the start
};

void SetSourceBoxes(DecodedImage* image) {
    for (DecodedImage* element = image; element != nullptr; element = element->nextElement)
        for (DecodedImage* face = element; face != nullptr; face = face->nextFace)
            for (DecodedImage* level = face; level != nullptr; level = level->nextLevel)
                level->sourceBox = {0, 0, level->width, level->height, 0, level->depth};
}

// The fields a reader may have set, back to a fresh record's (the memory
// and chains are released already).
void ResetRecord(DecodedImage* image) {
    image->format = D3DFMT_UNKNOWN;
    image->width = image->height = image->depth = 0;
    image->sourceBox = {};
    image->rowPitch = image->slicePitch = 0;
    image->decodePixels = false;
    image->srgb = false;
    image->resourceType = D3DRTYPE_TEXTURE;
    image->fileFormat = ImageFileFormat::Bmp;
}

HRESULT Decode(DecodedImage* image, const void* data, std::uint32_t size, ImageInfo* info, bool decodePixels,
               RowSink* sink) {
    ClearLoadError();
    if (image == nullptr || data == nullptr || size == 0) {
        RecordLoadError(LoadErrorCause::InvalidCall, size == 0 && data != nullptr ? "no data" : nullptr);
        return D3DERR_INVALIDCALL;
    }
    if (info == nullptr && !decodePixels) return S_OK;

    // The readers keep no state between calls and leave the process's and
    // the thread's locale alone (decimal numbers in headers are read with a
    // decimal point whatever either says), so several threads may decode at
    // once while others format numbers in their own locale.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bool accepted = false;
    bool refused = false;
    for (const ReaderEntry& reader : kReaders) {
        image->decodePixels = decodePixels;
        image->resourceType = D3DRTYPE_TEXTURE;
        image->fileFormat = reader.fileFormat;
        image->srgb = false;
        BeginReader(reader.fileFormat);
        const HRESULT read = sink != nullptr && reader.readToRows != nullptr
                                 ? reader.readToRows(image, bytes, size, sink)
                                 : reader.read(image, bytes, size);
        EndReader();
        if (SUCCEEDED(read)) {
            accepted = true;
            break;
        }
        // Drop whatever the failed reader left behind before the next try.
        image->Release();
        // A reader that recognised its bytes and refused them has the last
        // word: a later reader would only misread them.
        if (GetLastLoadError().cause != LoadErrorCause::None) {
            refused = true;
            break;
        }
    }
    if (!accepted) {
        // The record goes back to the empty state it came in.
        ResetRecord(image);
        // A reader that recognised the file has said why it refused it;
        // otherwise no reader knew the content.
        if (!refused) RecordLoadError(LoadErrorCause::UnknownFormat);
        WarnLoadError();
        return GetLastLoadError().cause == LoadErrorCause::OutOfMemory ? E_OUTOFMEMORY : QVERR_INVALIDDATA;
    }
    ClearLoadError();

    if (info != nullptr) {
        std::uint32_t levels = 1;
        for (const DecodedImage* level = image->nextLevel; level != nullptr; level = level->nextLevel)
            ++levels;
        std::uint32_t elements = 1;
        for (const DecodedImage* element = image->nextElement; element != nullptr; element = element->nextElement)
            ++elements;
        info->width = image->width;
        info->height = image->height;
        info->depth = image->depth;
        info->mipLevels = levels;
        info->format = ClosestExternalFormat(image->format);
        info->resourceType = image->resourceType;
        info->fileFormat = image->fileFormat;
        info->arraySize = elements;
        info->srgb = image->srgb;
    }
    SetSourceBoxes(image);
    return S_OK;
}

}  // namespace

namespace {

// No exception leaves a decode: an allocation that throws on the way is the
// out-of-memory failure it is.
HRESULT GuardedDecode(DecodedImage* image, const void* data, std::uint32_t size, ImageInfo* info, bool decodePixels,
                      RowSink* sink) {
    try {
        return Decode(image, data, size, info, decodePixels, sink);
    } catch (const std::bad_alloc&) {
        EndReader();
        if (image != nullptr) {
            image->Release();
            ResetRecord(image);
        }
        ClearLoadError();
        RecordLoadError(LoadErrorCause::OutOfMemory);
        return E_OUTOFMEMORY;
    } catch (...) {
        EndReader();
        if (image != nullptr) {
            image->Release();
            ResetRecord(image);
        }
        ClearLoadError();
        RecordLoadError(LoadErrorCause::CorruptData, "the reader stopped on an unexpected error");
        return QVERR_INVALIDDATA;
    }
}

}  // namespace

HRESULT DecodeImageFile(DecodedImage* image, const void* data, std::uint32_t size, ImageInfo* info,
                        bool decodePixels) {
    return GuardedDecode(image, data, size, info, decodePixels, nullptr);
}

HRESULT DecodeImageFileToRows(DecodedImage* image, const void* data, std::uint32_t size, ImageInfo* info,
                              RowSink* sink) {
    return GuardedDecode(image, data, size, info, true, sink);
}

}  // namespace qv

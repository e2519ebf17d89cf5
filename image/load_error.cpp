// The per-thread record of the last failed load.
#include "image/load_error_internal.h"

#include <cstdio>
#include <cstring>

#include "platform/win_kernel.h"

namespace qv {
namespace {

// The reader fields are set by BeginReader and EndReader and are copied into the error only by
// RefuseImage, so RecordLoadError never names a reader.
struct ThreadRecord {
    LoadError error;
    bool readerRunning = false;
    ImageFileFormat runningReader = ImageFileFormat::Bmp;
};

// Each thread has its own record, so a load on one thread does not change another thread's error.
thread_local ThreadRecord t_record;

// The buffer is emptied first, so a null detail leaves an empty string; snprintf cuts longer text
// to 127 characters and its terminator.
void CopyDetail(char (&out)[128], const char* detail) {
    out[0] = '\0';
    if (detail != nullptr) std::snprintf(out, sizeof(out), "%s", detail);
}

}  // namespace

// Returns a copy, so later loads do not change what the caller holds.
LoadError GetLastLoadError() { return t_record.error; }

const char* DescribeLoadErrorCause(LoadErrorCause cause) {
    switch (cause) {
    case LoadErrorCause::None: return "no error";
    case LoadErrorCause::InvalidCall: return "invalid argument";
    case LoadErrorCause::NotFound: return "not found";
    case LoadErrorCause::Unreadable: return "cannot be read";
    case LoadErrorCause::UnknownFormat: return "not a picture of a known format";
    case LoadErrorCause::Truncated: return "truncated";
    case LoadErrorCause::BadHeader: return "bad header";
    case LoadErrorCause::UnsupportedVariant: return "unsupported variant";
    case LoadErrorCause::TooLarge: return "too large";
    case LoadErrorCause::CorruptData: return "corrupt data";
    case LoadErrorCause::OutOfMemory: return "out of memory";
    case LoadErrorCause::NoConversion: return "no conversion into the destination format";
    case LoadErrorCause::DeviceError: return "the surface cannot be locked";
    case LoadErrorCause::CannotWrite: return "the file cannot be written";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown error";
}

const char* ImageFileFormatName(ImageFileFormat format) {
    switch (format) {
    case ImageFileFormat::Bmp: return "BMP";
    case ImageFileFormat::Jpg: return "JPEG";
    case ImageFileFormat::Tga: return "TGA";
    case ImageFileFormat::Png: return "PNG";
    case ImageFileFormat::Dds: return "DDS";
    case ImageFileFormat::Ppm: return "PPM";
    case ImageFileFormat::Dib: return "DIB";
    case ImageFileFormat::Hdr: return "HDR";
    case ImageFileFormat::Pfm: return "PFM";
    }
    return "unknown";
}

// Also ends any running reader, because readerRunning returns to false.
void ClearLoadError() { t_record = ThreadRecord{}; }

void RecordLoadError(LoadErrorCause cause, const char* detail) {
    // The first cause is kept. For example, a reader's RefuseImage(Truncated) followed by
    // EndEntryPoint(E_FAIL, UnknownFormat) still reports Truncated.
    if (t_record.error.cause != LoadErrorCause::None) return;
    t_record.error.cause = cause;
    t_record.error.hasReader = false;
    CopyDetail(t_record.error.detail, detail);
}

HRESULT EndEntryPoint(HRESULT result, LoadErrorCause otherwise) {
    if (SUCCEEDED(result)) {
        ClearLoadError();
        return result;
    }
    // Both codes go through RecordLoadError, so a cause already on record wins over them as well.
    if (result == D3DERR_INVALIDCALL) {
        RecordLoadError(LoadErrorCause::InvalidCall);
    } else if (result == E_OUTOFMEMORY) {
        RecordLoadError(LoadErrorCause::OutOfMemory);
    } else {
        RecordLoadError(otherwise);
    }
    return result;
}

void BeginReader(ImageFileFormat reader) {
    t_record.readerRunning = true;
    t_record.runningReader = reader;
}

void EndReader() { t_record.readerRunning = false; }

// The returned code depends only on this cause: E_OUTOFMEMORY for OutOfMemory and E_FAIL for any
// other cause, even when this cause is dropped because one is already recorded.
HRESULT RefuseImage(LoadErrorCause cause, const char* detail) {
    LoadError& error = t_record.error;
    if (error.cause == LoadErrorCause::None) {
        error.cause = cause;
        // A refusal made outside BeginReader and EndReader carries no reader name.
        error.hasReader = t_record.readerRunning;
        error.reader = t_record.runningReader;
        CopyDetail(error.detail, detail);
    }
    return cause == LoadErrorCause::OutOfMemory ? E_OUTOFMEMORY : E_FAIL;
}

void WarnLoadError() {
    const LoadError& error = t_record.error;
    if (error.cause == LoadErrorCause::None) return;
    char line[256];
    // Empty parts collapse. For example, a reader refusal gives "PNG reader: truncated: pixel rows
    // end early", while a plain NotFound with no detail gives just "not found". Longer text is cut
    // at 255 characters.
    std::snprintf(line, sizeof(line), "Quorvane: (WARN) %s%s%s%s%s\r\n",
                  error.hasReader ? ImageFileFormatName(error.reader) : "",
                  error.hasReader ? " reader: " : "", DescribeLoadErrorCause(error.cause),
                  error.detail[0] != '\0' ? ": " : "", error.detail);
    OutputDebugStringA(line);
}

}  // namespace qv

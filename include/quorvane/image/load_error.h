// Why a load, decode or write failed.
//
// Every loading, decoding and writing entry point returns an HRESULT; when it
// fails, the calling thread's last load error tells why in a form a program
// can act on (and a person can read), whatever the code (D3DERR_INVALIDCALL
// included). Each thread has its own record, so calls on other threads never
// overwrite it. A successful call clears it.
#pragma once

#include <cstdint>

#include "quorvane/image/decoded_image.h"

namespace qv {

// X11's headers define None as a macro; the enumerator keeps its name
// whichever of the two a program includes first.
#pragma push_macro("None")
#undef None

enum class LoadErrorCause : std::uint32_t {
    None = 0,            // the last call succeeded
    InvalidCall,         // a required argument was missing or out of range
    NotFound,            // there is no such file
    Unreadable,          // the file exists but cannot be opened or mapped
    UnknownFormat,       // no reader recognises the content
    Truncated,           // the data ends before what its header promises
    BadHeader,           // a header field is out of range or contradicts another
    UnsupportedVariant,  // a well-formed file of a kind the reader does not read
    TooLarge,            // the picture exceeds the size or memory limits
    CorruptData,         // the coded pixel data is damaged
    OutOfMemory,         // an allocation failed
    NoConversion,        // the pixels cannot be converted into the destination
    DeviceError,         // the destination surface could not be locked
    CannotWrite,         // the output file cannot be created, written or put in place
};

struct LoadError {
    LoadErrorCause cause = LoadErrorCause::None;
    bool hasReader = false;             // true when a reader recognised the file and refused it
    ImageFileFormat reader = ImageFileFormat::Bmp;
    char detail[128] = {};              // a short phrase naming the failed check, or empty
};

#pragma pop_macro("None")

// The calling thread's record of its last failed load, decode or write.
LoadError GetLastLoadError();

// A short lower-case phrase for the cause: "truncated data", "too large", ...
const char* DescribeLoadErrorCause(LoadErrorCause cause);

// The reader's name as shown in messages: "PNG", "BMP", ... "DIB".
const char* ImageFileFormatName(ImageFileFormat format);

}  // namespace qv

// The registry calls over the registry backend: one key,
// HKEY_LOCAL_MACHINE "Software\Direct3D".
#include <strings.h>

#include <cstring>
#include <string>

#include "platform/backends.h"
#include "platform/win_registry.h"

namespace qv {

namespace {

// The one key that exists. Any distinct non-null address serves as its handle.
char g_direct3DKey;
HKEY Direct3DKey() { return reinterpret_cast<HKEY>(&g_direct3DKey); }

}  // namespace

// Only HKEY_LOCAL_MACHINE with "Software\Direct3D" opens, compared without regard to case after
// any trailing backslashes are dropped, so "software\direct3d\\" succeeds. *result is cleared
// before any check past the null test, so every failed open leaves it null.
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (key != HKEY_LOCAL_MACHINE || subKey == nullptr) return ERROR_FILE_NOT_FOUND;
    std::string path = subKey;
    while (!path.empty() && path.back() == '\\') path.pop_back();
    if (strcasecmp(path.c_str(), "Software\\Direct3D") != 0) return ERROR_FILE_NOT_FOUND;
    *result = Direct3DKey();
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    // Only the handle RegOpenKeyA hands out is accepted.
    if (key != Direct3DKey()) return ERROR_INVALID_HANDLE;
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    platform::RegistryValue value;
    if (!platform::Registry().Read(valueName, &value)) return ERROR_FILE_NOT_FOUND;
    const DWORD size = static_cast<DWORD>(value.data.size());
    if (type != nullptr) *type = value.type;
    LONG status = ERROR_SUCCESS;
    // With a buffer, a value larger than *dataSize gives ERROR_MORE_DATA and copies nothing.
    // Either way *dataSize is then set to the full size: a DWORD value offered a 2-byte buffer
    // fails and reports 4. Without a buffer, only the type and size are reported.
    if (data != nullptr) {
        if (*dataSize < size)
            status = ERROR_MORE_DATA;
        else
            std::memcpy(data, value.data.data(), size);
    }
    if (dataSize != nullptr) *dataSize = size;
    return status;
}

// Closing changes nothing: the key lives as long as the program.
LONG RegCloseKey(HKEY key) { return key == Direct3DKey() ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

}  // namespace qv

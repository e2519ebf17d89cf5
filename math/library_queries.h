// Queries the math library answers for the rest of the library: registry
// switches and whether MMX code may run. Internal; not installed.
#pragma once

#include <cstdint>

namespace qv {

// Reads a value under HKEY_LOCAL_MACHINE "Software\Direct3D": 1 when it was read
// and its type equals `expectedType`, else 0.
int ReadDirect3DRegistryValue(std::uint32_t expectedType, const char* valueName, void* data,
                              std::uint32_t size);
// 1 when MMX code may be used.
int IsMmxAvailable();

}  // namespace qv

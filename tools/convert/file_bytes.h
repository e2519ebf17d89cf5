// Reading a whole input file, with the reason when it cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::tools {

// Reads `path` into `bytes`. On failure returns false and sets `reason`:
// "not found", "is a folder", "too large", or "cannot be read: <system text>".
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* reason);

// The reason a decode refused its bytes, from the thread's last load error:
// "truncated (PNG: ...)", "not a picture of a known format", ...
std::string DecodeFailureReason();

}  // namespace qv::tools

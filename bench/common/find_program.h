// Finding an outside program the benchmarks compare with.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qv::bench {

// The path of executable `name` in a folder of $PATH (an empty entry is the
// working folder), or an empty string.
inline std::string FindOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    const std::string all = path;
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

}  // namespace qv::bench

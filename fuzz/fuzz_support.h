// What the fuzz targets share: the check that stops a run, the byte source
// that fills pictures from the input, and (in fuzz_support.cpp) the start-up
// that drops the library's diagnostic lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qv::fuzz {

// Stops the run with an abort, which libFuzzer reports with the input.
inline void Check(bool condition) {
    if (!condition) std::abort();
}

// Takes bytes from the pixel part of the input, round and round.
struct ByteSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next = 0;
    std::uint8_t Take() {
        if (size == 0) return 0xA5;
        const std::uint8_t value = data[next];
        next = (next + 1) % size;
        return value;
    }
};

}  // namespace qv::fuzz

// Whole files read and written by the benchmarks that run tools as
// processes, and the one-level DDS file of FourCC blocks they hand to peers'
// outputs.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qv::bench {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A DDS file of one level of blocks named by a four-character code (DXT1 ...
// DXT5), with the legacy header alone.
inline Bytes FourCcDdsFile(std::uint32_t fourCc, std::uint32_t width, std::uint32_t height, const Bytes& blocks) {
    Bytes file;
    const auto u32 = [&file](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) file.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    u32(0x20534444);  // "DDS "
    u32(124);
    u32(0x81007);  // caps, height, width, pixel format, linear size
    u32(height);
    u32(width);
    u32(static_cast<std::uint32_t>(blocks.size()));
    for (int k = 0; k < 13; ++k) u32(0);  // depth, mip count, 11 reserved
    u32(32);
    u32(4);  // four-character code
    u32(fourCc);
    for (int k = 0; k < 5; ++k) u32(0);
    u32(0x1000);  // texture
    for (int k = 0; k < 4; ++k) u32(0);
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

}  // namespace qv::bench

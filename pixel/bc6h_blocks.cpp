// BC6H block decoding: half-float RGB in 4 x 4 blocks of 16 bytes.
//
// The block's first 2 bits (or 5, when the low two are 10 or 11) give one of
// fourteen modes. A mode stores the end points of one or two subsets (the
// subset shapes are the first 32 two-subset shapes of BC7) with a fixed
// number of bits for the first end point; in "transformed" modes the other
// end points hold signed differences from it in fewer bits. The bits of the
// end points are scattered over the header in a fixed order for each mode,
// written below as one string per mode, read from the lowest bit up.
// Decoding widens the end points to 16 bits (unquantize), interpolates with
// the BC7 weights, then scales by 31/64 (unsigned) or 31/32 (signed) into
// the bits of a half float.
#include "pixel/bc6h_blocks.h"

#include <array>
#include <cstring>

#include "pixel/bc_blocks.h"
#include "pixel/bc_partitions.h"

namespace qv::detail {
namespace {

// One run of header bits: `count` bits that go, in reading order, to bits
// first, first +- 1, ... of end point `point` (0 to 3, written w, x, y, z)
// channel `channel` (r, g, b).
struct BitRun {
    std::uint8_t point;
    std::uint8_t channel;
    std::uint8_t first;
    std::uint8_t count;
    bool down;  // bit numbers fall: the run is stored highest bit first
};

struct Bc6Mode {
    std::uint8_t modeBits;      // 2 or 5
    std::uint8_t code;          // value of those bits
    std::uint8_t subsets;       // 1 or 2
    bool transformed;           // x, y, z are differences from w
    std::uint8_t endpointBits;  // bits of w
    std::uint8_t deltaBits[3];  // bits of x, y, z per channel (r, g, b)
    const char* layout;         // "rw0-9": w's red bits 0 to 9 in that order
};

// clang-format off
constexpr Bc6Mode kModeRows[14] = {
    {2, 0x00, 2, true,  10, {5, 5, 5},
     "gy4 by4 bz4 rw0-9 gw0-9 bw0-9 rx0-4 gz4 gy0-3 gx0-4 bz0 gz0-3 bx0-4 bz1 by0-3 ry0-4 bz2 rz0-4 bz3"},
    {2, 0x01, 2, true,   7, {6, 6, 6},
     "gy5 gz4 gz5 rw0-6 bz0 bz1 by4 gw0-6 by5 bz2 gy4 bw0-6 bz3 bz5 bz4 rx0-5 gy0-3 gx0-5 gz0-3 bx0-5 by0-3 "
     "ry0-5 rz0-5"},
    {5, 0x02, 2, true,  11, {5, 4, 4},
     "rw0-9 gw0-9 bw0-9 rx0-4 rw10 gy0-3 gx0-3 gw10 bz0 gz0-3 bx0-3 bw10 bz1 by0-3 ry0-4 bz2 rz0-4 bz3"},
    {5, 0x06, 2, true,  11, {4, 5, 4},
     "rw0-9 gw0-9 bw0-9 rx0-3 rw10 gz4 gy0-3 gx0-4 gw10 gz0-3 bx0-3 bw10 bz1 by0-3 ry0-3 bz0 bz2 rz0-3 gy4 bz3"},
    {5, 0x0A, 2, true,  11, {4, 4, 5},
     "rw0-9 gw0-9 bw0-9 rx0-3 rw10 by4 gy0-3 gx0-3 gw10 bz0 gz0-3 bx0-4 bw10 by0-3 ry0-3 bz1 bz2 rz0-3 bz4 bz3"},
    {5, 0x0E, 2, true,   9, {5, 5, 5},
     "rw0-8 by4 gw0-8 gy4 bw0-8 bz4 rx0-4 gz4 gy0-3 gx0-4 bz0 gz0-3 bx0-4 bz1 by0-3 ry0-4 bz2 rz0-4 bz3"},
    {5, 0x12, 2, true,   8, {6, 5, 5},
     "rw0-7 gz4 by4 gw0-7 bz2 gy4 bw0-7 bz3 bz4 rx0-5 gy0-3 gx0-4 bz0 gz0-3 bx0-4 bz1 by0-3 ry0-5 rz0-5"},
    {5, 0x16, 2, true,   8, {5, 6, 5},
     "rw0-7 bz0 by4 gw0-7 gy5 gy4 bw0-7 gz5 bz4 rx0-4 gz4 gy0-3 gx0-5 gz0-3 bx0-4 bz1 by0-3 ry0-4 bz2 rz0-4 bz3"},
    {5, 0x1A, 2, true,   8, {5, 5, 6},
     "rw0-7 bz1 by4 gw0-7 by5 gy4 bw0-7 bz5 bz4 rx0-4 gz4 gy0-3 gx0-4 bz0 gz0-3 bx0-5 by0-3 ry0-4 bz2 rz0-4 bz3"},
    {5, 0x1E, 2, false,  6, {6, 6, 6},
     "rw0-5 gz4 bz0 bz1 by4 gw0-5 gy5 by5 bz2 gy4 bw0-5 gz5 bz3 bz5 bz4 rx0-5 gy0-3 gx0-5 gz0-3 bx0-5 by0-3 "
     "ry0-5 rz0-5"},
    {5, 0x03, 1, false, 10, {10, 10, 10}, "rw0-9 gw0-9 bw0-9 rx0-9 gx0-9 bx0-9"},
    {5, 0x07, 1, true,  11, {9, 9, 9},    "rw0-9 gw0-9 bw0-9 rx0-8 rw10 gx0-8 gw10 bx0-8 bw10"},
    {5, 0x0B, 1, true,  12, {8, 8, 8},    "rw0-9 gw0-9 bw0-9 rx0-7 rw11-10 gx0-7 gw11-10 bx0-7 bw11-10"},
    {5, 0x0F, 1, true,  16, {4, 4, 4},    "rw0-9 gw0-9 bw0-9 rx0-3 rw15-10 gx0-3 gw15-10 bx0-3 bw15-10"},
};
// clang-format on

constexpr std::size_t kMaxRuns = 32;

struct ModeLayout {
    std::array<BitRun, kMaxRuns> runs{};
    std::uint8_t runCount = 0;
    std::uint16_t headerBits = 0;  // mode bits and end point bits
};

constexpr unsigned ReadNumber(const char* s, std::size_t& i) {
    unsigned v = 0;
    while (s[i] >= '0' && s[i] <= '9') v = v * 10 + static_cast<unsigned>(s[i++] - '0');
    return v;
}

constexpr ModeLayout ParseLayout(const Bc6Mode& mode) {
    ModeLayout out;
    out.headerBits = mode.modeBits;
    const char* s = mode.layout;
    std::size_t i = 0;
    while (s[i] != 0) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        BitRun run{};
        run.channel = s[i] == 'r' ? 0 : s[i] == 'g' ? 1 : 2;
        ++i;
        run.point = s[i] == 'w' ? 0 : s[i] == 'x' ? 1 : s[i] == 'y' ? 2 : 3;
        ++i;
        const unsigned first = ReadNumber(s, i);
        unsigned last = first;
        if (s[i] == '-') {
            ++i;
            last = ReadNumber(s, i);
        }
        run.first = static_cast<std::uint8_t>(first);
        run.down = last < first;
        run.count = static_cast<std::uint8_t>((run.down ? first - last : last - first) + 1);
        out.runs[out.runCount++] = run;
        out.headerBits = static_cast<std::uint16_t>(out.headerBits + run.count);
    }
    return out;
}

constexpr std::array<ModeLayout, 14> kLayouts = [] {
    std::array<ModeLayout, 14> layouts{};
    for (std::size_t m = 0; m < 14; ++m) layouts[m] = ParseLayout(kModeRows[m]);
    return layouts;
}();

// Each mode's header fills exactly the bits before its partition number (two
// subsets) or its indices (one subset), and names every bit of every end
// point exactly once.
constexpr bool LayoutsAreComplete() {
    for (std::size_t m = 0; m < 14; ++m) {
        const Bc6Mode& mode = kModeRows[m];
        const ModeLayout& l = kLayouts[m];
        if (l.headerBits != (mode.subsets == 2 ? 77 : 65)) return false;
        std::uint32_t seen[4][3] = {};
        for (std::size_t r = 0; r < l.runCount; ++r) {
            const BitRun& run = l.runs[r];
            if (run.point >= 2 * mode.subsets) return false;
            for (unsigned k = 0; k < run.count; ++k) {
                const unsigned bit = run.down ? run.first - k : run.first + k;
                if ((seen[run.point][run.channel] >> bit & 1) != 0) return false;
                seen[run.point][run.channel] |= 1u << bit;
            }
        }
        for (unsigned p = 0; p < 2u * mode.subsets; ++p)
            for (unsigned c = 0; c < 3; ++c) {
                const unsigned bits = p == 0 || !mode.transformed ? mode.endpointBits : mode.deltaBits[c];
                if (seen[p][c] != (1u << bits) - 1) return false;
            }
    }
    return true;
}
static_assert(LayoutsAreComplete(), "a BC6H mode layout misses or repeats an end point bit");

// Index of the mode row for the block's first bits, or -1 for the four
// reserved five-bit codes.
inline int FindMode(std::uint32_t low5) {
    if ((low5 & 2) == 0) return static_cast<int>(low5 & 1);  // two-bit modes 00 and 01
    for (int m = 2; m < 14; ++m)
        if (kModeRows[m].code == low5) return m;
    return -1;
}

inline std::int32_t SignExtend(std::uint32_t v, unsigned bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    return static_cast<std::int32_t>((v ^ sign) - sign) ;
}

inline std::uint32_t Reverse(std::uint32_t v, unsigned count) {
    std::uint32_t r = 0;
    for (unsigned k = 0; k < count; ++k) r |= ((v >> k) & 1u) << (count - 1 - k);
    return r;
}

// An end point of `bits` bits widened to the 16-bit (unsigned) or 15-bit
// magnitude (signed) range the interpolation works in.
inline std::int32_t Unquantize(std::int32_t v, unsigned bits, bool isSigned) {
    if (!isSigned) {
        if (bits >= 15) return v;
        if (v == 0) return 0;
        if (v == (1 << bits) - 1) return 0xFFFF;
        return ((v << 16) + 0x8000) >> bits;
    }
    if (bits >= 16) return v;
    const bool negative = v < 0;
    std::int32_t m = negative ? -v : v;
    if (m == 0) {
    } else if (m >= (1 << (bits - 1)) - 1) {
        m = 0x7FFF;
    } else {
        m = ((m << 15) + 0x4000) >> (bits - 1);
    }
    return negative ? -m : m;
}

// The interpolated value scaled into the bits of a half float.
inline std::uint16_t FinishUnsigned(std::int32_t v) { return static_cast<std::uint16_t>((v * 31) >> 6); }
inline std::uint16_t FinishSigned(std::int32_t v) {
    if (v < 0) return static_cast<std::uint16_t>(0x8000 | (((-v) * 31) >> 5));
    return static_cast<std::uint16_t>((v * 31) >> 5);
}

}  // namespace

void DecodeBc6hHalves(std::uint16_t* rgb, const std::uint8_t* block, bool isSigned) {
    BlockBits bits(block);
    const int m = FindMode(block[0] & 0x1F);
    if (m < 0) {  // reserved mode: black
        std::memset(rgb, 0, 48 * sizeof(std::uint16_t));
        return;
    }
    const Bc6Mode& mode = kModeRows[m];
    const ModeLayout& layout = kLayouts[static_cast<std::size_t>(m)];
    bits.Take(mode.modeBits);
    std::uint32_t raw[4][3] = {};
    for (std::size_t r = 0; r < layout.runCount; ++r) {
        const BitRun& run = layout.runs[r];
        const std::uint32_t v = bits.Take(run.count);
        if (run.down) {
            raw[run.point][run.channel] |= Reverse(v, run.count) << (run.first + 1 - run.count);
        } else {
            raw[run.point][run.channel] |= v << run.first;
        }
    }
    const unsigned partition = mode.subsets == 2 ? bits.Take(5) : 0;

    // End points as signed integers of endpointBits bits.
    const unsigned eb = mode.endpointBits;
    const std::uint32_t mask = (1u << eb) - 1;
    std::int32_t ep[4][3];
    const unsigned points = 2u * mode.subsets;
    for (unsigned c = 0; c < 3; ++c) {
        ep[0][c] = isSigned ? SignExtend(raw[0][c], eb) : static_cast<std::int32_t>(raw[0][c]);
        for (unsigned p = 1; p < points; ++p) {
            if (mode.transformed) {
                const std::int32_t delta = SignExtend(raw[p][c], mode.deltaBits[c]);
                const std::uint32_t sum = (static_cast<std::uint32_t>(ep[0][c]) + static_cast<std::uint32_t>(delta)) & mask;
                ep[p][c] = isSigned ? SignExtend(sum, eb) : static_cast<std::int32_t>(sum);
            } else {
                ep[p][c] = isSigned ? SignExtend(raw[p][c], eb) : static_cast<std::int32_t>(raw[p][c]);
            }
        }
        for (unsigned p = 0; p < points; ++p) ep[p][c] = Unquantize(ep[p][c], eb, isSigned);
    }

    const PartitionShape& shape = kPartitionShapes[mode.subsets - 1][partition];
    const unsigned indexBits = mode.subsets == 2 ? 3 : 4;
    const std::uint8_t* weights = mode.subsets == 2 ? kWeights3 : kWeights4;
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned s = shape.subset[i];
        const unsigned index = bits.Take(indexBits - (i == shape.anchor[s] ? 1 : 0));
        const std::int32_t w = weights[index];
        for (unsigned c = 0; c < 3; ++c) {
            const std::int32_t v = ((64 - w) * ep[2 * s][c] + w * ep[2 * s + 1][c] + 32) >> 6;
            rgb[3 * i + c] = isSigned ? FinishSigned(v) : FinishUnsigned(v);
        }
    }
}

namespace {

// A half float's value; no infinities or NaNs arise from these blocks.
inline float HalfToFloat(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1F;
    const std::uint32_t mantissa = h & 0x3FFu;
    if (exponent == 0) {  // zero or subnormal: mantissa x 2^-24
        const float v = static_cast<float>(mantissa) * (1.0f / 16777216.0f);
        return sign != 0 ? -v : v;
    }
    const std::uint32_t bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

HRESULT Decode(FloatPixel* pixels, const std::uint8_t* block, bool isSigned) {
    std::uint16_t rgb[48];
    DecodeBc6hHalves(rgb, block, isSigned);
    for (int i = 0; i < 16; ++i)
        pixels[i] = {HalfToFloat(rgb[3 * i]), HalfToFloat(rgb[3 * i + 1]), HalfToFloat(rgb[3 * i + 2]), 1.0f};
    return S_OK;
}

}  // namespace

HRESULT DecodeBc6hBlock(FloatPixel* pixels, const std::uint8_t* block) { return Decode(pixels, block, false); }
HRESULT DecodeBc6sBlock(FloatPixel* pixels, const std::uint8_t* block) { return Decode(pixels, block, true); }

}  // namespace qv::detail

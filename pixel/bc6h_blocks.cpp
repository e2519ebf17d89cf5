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
#include <cstddef>
#include <utility>
#include <cstring>

#include "platform/cpu/kernel_choice.h"

#if QV_KERNELS_X86
#include <emmintrin.h>
#endif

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
constexpr int FindMode(std::uint32_t low5) {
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


constexpr std::uint16_t kHalfOne = 0x3C00;

// The interpolated value scaled into the bits of a half float (the portable
// palette build; the SSE2 one does the same lane by lane).
[[maybe_unused]] inline std::uint16_t FinishUnsigned(std::int32_t v) { return static_cast<std::uint16_t>((v * 31) >> 6); }
[[maybe_unused]] inline std::uint16_t FinishSigned(std::int32_t v) {
    if (v < 0) return static_cast<std::uint16_t>(0x8000 | (((-v) * 31) >> 5));
    return static_cast<std::uint16_t>((v * 31) >> 5);
}

}  // namespace

namespace {

#if QV_KERNELS_X86
// The `Entries` colours between end points e0 and e1 as BuildPalette below
// gives them, with SSE2.
template <unsigned Entries, bool isSigned>
void BuildPaletteSse2(const std::int32_t* e0, const std::int32_t* e1, const std::uint8_t* weights,
                      std::uint64_t* palette) {
    // Four entries at a time in 32-bit lanes. w (e1 - e0) is at most 64 x
    // 2^17 in size, exact in a float, so the product is taken there and
    // converted back exactly.
    __m128i finished[3];
    for (unsigned k = 0; k < Entries; k += 4) {
        const __m128 w = _mm_setr_ps(weights[k], weights[k + 1], weights[k + 2], weights[k + 3]);
        for (unsigned c = 0; c < 3; ++c) {
            const __m128 d = _mm_set1_ps(static_cast<float>(e1[c] - e0[c]));
            const __m128i step = _mm_srai_epi32(_mm_add_epi32(_mm_cvtps_epi32(_mm_mul_ps(w, d)), _mm_set1_epi32(32)), 6);
            const __m128i v = _mm_add_epi32(_mm_set1_epi32(e0[c]), step);
            if constexpr (isSigned) {
                // 0x8000 | (|v| 31) >> 5 for negative v, (v 31) >> 5 otherwise.
                const __m128i sign = _mm_srai_epi32(v, 31);
                const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
                const __m128i scaled = _mm_srli_epi32(_mm_sub_epi32(_mm_slli_epi32(magnitude, 5), magnitude), 5);
                finished[c] = _mm_or_si128(scaled, _mm_and_si128(sign, _mm_set1_epi32(0x8000)));
            } else {
                finished[c] = _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(v, 5), v), 6);
            }
        }
        const __m128i rg = _mm_or_si128(finished[0], _mm_slli_epi32(finished[1], 16));
        const __m128i ba = _mm_or_si128(finished[2], _mm_set1_epi32(std::int32_t{kHalfOne} << 16));
        _mm_store_si128(reinterpret_cast<__m128i*>(palette + k), _mm_unpacklo_epi32(rg, ba));
        _mm_store_si128(reinterpret_cast<__m128i*>(palette + k + 2), _mm_unpackhi_epi32(rg, ba));
    }
}
#endif

// The `Entries` colours between end points e0 and e1 (interpolation-domain
// R, G, B) as packed pixels: R, G, B halves and alpha 1.
// ((64 - w) e0 + w e1 + 32) >> 6 is e0 + ((w (e1 - e0) + 32) >> 6): 64 e0
// leaves the floor of the shift unchanged.
template <unsigned Entries, bool isSigned, bool kVector>
void BuildPalette(const std::int32_t* e0, const std::int32_t* e1, const std::uint8_t* weights,
                  std::uint64_t* palette) {
#if QV_KERNELS_X86
    if constexpr (kVector) return BuildPaletteSse2<Entries, isSigned>(e0, e1, weights, palette);
#endif
    for (unsigned k = 0; k < Entries; ++k) {
        std::uint64_t entry = std::uint64_t{kHalfOne} << 48;
        for (unsigned c = 0; c < 3; ++c) {
            const std::int32_t v = e0[c] + ((static_cast<std::int32_t>(weights[k]) * (e1[c] - e0[c]) + 32) >> 6);
            entry |= std::uint64_t{isSigned ? FinishSigned(v) : FinishUnsigned(v)} << (16 * c);
        }
        palette[k] = entry;
    }
}

// One mode's block into four rows of `pitch` bytes, its layout known at
// compile time so that the runs of header bits unroll into fixed shifts.
template <int m, bool isSigned, bool kVector>
void DecodeMode(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block) {
    constexpr Bc6Mode mode = kModeRows[m];
    constexpr ModeLayout layout = kLayouts[static_cast<std::size_t>(m)];
    const BlockBits bits = LoadBlockBits(block);
    const auto lo = static_cast<std::uint64_t>(bits), hi = static_cast<std::uint64_t>(bits >> 64);
    // `count` bits from bit `at` of the block; with the loop below unrolled,
    // `at` is a constant and each field one or two shifts.
    const auto field = [lo, hi](unsigned at, unsigned count) {
        const std::uint64_t v = at >= 64 ? hi >> (at - 64) : at + count <= 64 ? lo >> at : lo >> at | hi << (64 - at);
        return static_cast<std::uint32_t>(v & ((std::uint64_t{1} << count) - 1));
    };
    std::uint32_t raw[4][3] = {};
    unsigned at = mode.modeBits;
#pragma GCC unroll 32
    for (std::size_t r = 0; r < layout.runCount; ++r) {
        const BitRun& run = layout.runs[r];
        const std::uint32_t v = field(at, run.count);
        at += run.count;
        if (run.down) {
            raw[run.point][run.channel] |= Reverse(v, run.count) << (run.first + 1 - run.count);
        } else {
            raw[run.point][run.channel] |= v << run.first;
        }
    }
    const unsigned partition = mode.subsets == 2 ? field(layout.headerBits, 5) : 0;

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
        for (unsigned p = 0; p < points; ++p) ep[p][c] = WidenBc6hEndpoint(ep[p][c], eb, isSigned);
    }

    // Each subset's 16 or 8 colours as packed pixels (R, G, B halves and
    // alpha 1), worked out once; each pixel then copies its entry.
    constexpr unsigned kEntries = mode.subsets == 2 ? 8 : 16;
    constexpr unsigned kIndexBits = mode.subsets == 2 ? 3 : 4;
    constexpr const std::uint8_t* kW = mode.subsets == 2 ? kWeights3 : kWeights4;
    alignas(16) std::uint64_t palette[2 * kEntries];
    for (unsigned s = 0; s < mode.subsets; ++s)
        BuildPalette<kEntries, isSigned, kVector>(ep[2 * s], ep[2 * s + 1], kW, palette + s * kEntries);
    // The indices fill the block's last bits, after the header and partition
    // number: all within its high 64 bits. Spread to equal widths, each
    // pixel's index lies at a fixed place.
    constexpr unsigned kIndexStart = layout.headerBits + (mode.subsets == 2 ? 5u : 0u);
    static_assert(kIndexStart >= 64 && 128 - kIndexStart == 16 * kIndexBits - mode.subsets);
    const std::uint64_t packed = hi >> (kIndexStart - 64);
    constexpr std::uint64_t kMask = kEntries - 1;
    const auto store = [&](unsigned i, std::uint64_t pixel) {
        std::memcpy(out + (i / 4) * pitch + 8 * (i % 4), &pixel, 8);
    };
    if constexpr (mode.subsets == 1) {
        constexpr unsigned kAnchor[1] = {0};
        const std::uint64_t indices = SpreadIndices<kIndexBits>(packed, kAnchor, 1);
        for (unsigned i = 0; i < 16; ++i) store(i, palette[(indices >> (kIndexBits * i)) & kMask]);
    } else {
        const PartitionShape& shape = kPartitionShapes[1][partition];
        const unsigned anchors[2] = {0, shape.anchor[1]};
        const std::uint64_t indices = SpreadIndices<kIndexBits>(packed, anchors, 2);
        for (unsigned i = 0; i < 16; ++i)
            store(i, palette[shape.subset[i] * kEntries + ((indices >> (kIndexBits * i)) & kMask)]);
    }
}

template <bool isSigned, bool kVector>
constexpr std::array<void (*)(std::uint8_t*, std::size_t, const std::uint8_t*), 14> kModeDecoders = {
    DecodeMode<0, isSigned, kVector>,  DecodeMode<1, isSigned, kVector>,  DecodeMode<2, isSigned, kVector>,
    DecodeMode<3, isSigned, kVector>,  DecodeMode<4, isSigned, kVector>,  DecodeMode<5, isSigned, kVector>,
    DecodeMode<6, isSigned, kVector>,  DecodeMode<7, isSigned, kVector>,  DecodeMode<8, isSigned, kVector>,
    DecodeMode<9, isSigned, kVector>,  DecodeMode<10, isSigned, kVector>, DecodeMode<11, isSigned, kVector>,
    DecodeMode<12, isSigned, kVector>, DecodeMode<13, isSigned, kVector>,
};

// Mode row of each value of the block's low five bits; -1 for the four
// reserved codes.
constexpr std::array<std::int8_t, 32> kModeOfLowBits = [] {
    std::array<std::int8_t, 32> out{};
    for (std::uint32_t v = 0; v < 32; ++v) out[v] = static_cast<std::int8_t>(FindMode(v));
    return out;
}();

template <bool isSigned, bool kVector>
void DecodeModePixels(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block) {
    const int m = kModeOfLowBits[block[0] & 0x1F];
    if (m < 0) {  // reserved mode: black
        const std::uint64_t black = std::uint64_t{kHalfOne} << 48;
        for (unsigned i = 0; i < 16; ++i) std::memcpy(out + (i / 4) * pitch + 8 * (i % 4), &black, 8);
        return;
    }
    kModeDecoders<isSigned, kVector>[static_cast<std::size_t>(m)](out, pitch, block);
}

template <bool kVector>
void DecodePixels(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block, bool isSigned) {
    if (isSigned) {
        DecodeModePixels<true, kVector>(out, pitch, block);
    } else {
        DecodeModePixels<false, kVector>(out, pitch, block);
    }
}

constexpr platform::KernelTable<Bc6hPixelDecoder> kVariants = {
    &DecodePixels<false>,
#if QV_KERNELS_X86
    &DecodePixels<true>,
#else
    nullptr,
#endif
    nullptr, nullptr, nullptr};

}  // namespace

Bc6hPixelDecoder Bc6hPixelDecoderVariant(platform::KernelSet set) { return kVariants[static_cast<int>(set)]; }

void DecodeBc6hPixels(std::uint8_t* out, std::size_t pitch, const std::uint8_t* block, bool isSigned) {
    static const Bc6hPixelDecoder chosen = platform::ChooseKernel(kVariants);
    chosen(out, pitch, block, isSigned);
}

void DecodeBc6hRgbaHalves(std::uint16_t* rgba, const std::uint8_t* block, bool isSigned) {
    std::uint8_t pixels[128];
    DecodeBc6hPixels(pixels, 32, block, isSigned);
    std::memcpy(rgba, pixels, sizeof pixels);
}

void DecodeBc6hHalves(std::uint16_t* rgb, const std::uint8_t* block, bool isSigned) {
    std::uint16_t rgba[64];
    DecodeBc6hRgbaHalves(rgba, block, isSigned);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) rgb[3 * i + c] = rgba[4 * i + c];
}


namespace {

// A half float's value; no infinities or NaNs arise from these blocks. The
// half's bits moved to a float's places read 2^-112 times the value, for
// subnormal halves too; the multiply is exact.
inline float HalfToFloat(std::uint16_t h) {
    const std::uint32_t bits = (h & 0x8000u) << 16 | (h & 0x7FFFu) << 13;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f * 5.192296858534828e+33f;  // 2^112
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

// ---- encoding ----
//
// The mode search lives in pixel/bc6h_encoder.cpp; this part gives it the
// format's facts and writes its blocks. The first encoder stays here as the
// reference it is measured against: one subset with 10-bit end points as
// stored (mode 00011) and 16 steps, the end points at each channel's
// extremes, fitted in the decoder's own integer domain.

namespace {

// The half float nearest to x, limited to the largest finite half.
std::uint16_t FloatToHalfBits(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    float a = x < 0.0f ? -x : x;
    if (!(a == a)) return 0;  // not a number
    if (a >= 65504.0f) return static_cast<std::uint16_t>(sign | 0x7BFF);
    if (a < 6.103515625e-05f) {  // below 2^-14: a subnormal half, a x 2^24 steps
        const int m = static_cast<int>(a * 16777216.0f + 0.5f);
        return static_cast<std::uint16_t>(sign | m);
    }
    std::memcpy(&bits, &a, sizeof bits);
    const std::uint32_t exponent = (bits >> 23) - 127 + 15;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    std::uint32_t h = exponent << 10 | mantissa >> 13;
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u) != 0)) ++h;  // to nearest, ties to even
    return static_cast<std::uint16_t>(sign | (h > 0x7BFFu ? 0x7BFFu : h));
}

// The interpolation-domain value that finishes as half `h`.
inline float Target(std::uint16_t h, bool isSigned) {
    const float magnitude = static_cast<float>(h & 0x7FFF);
    if (!isSigned) return (h & 0x8000) != 0 ? 0.0f : magnitude * (64.0f / 31.0f);
    return ((h & 0x8000) != 0 ? -magnitude : magnitude) * (32.0f / 31.0f);
}

void EncodeOneMode(std::uint8_t* block, const FloatPixel* pixels, bool isSigned) {
    float v[16][3];
    for (int i = 0; i < 16; ++i) {
        const float rgb[3] = {pixels[i].r, pixels[i].g, pixels[i].b};
        for (int c = 0; c < 3; ++c) v[i][c] = Target(FloatToHalfBits(rgb[c]), isSigned);
    }
    // End points: each channel's extremes, quantized to 10 bits.
    const int high = isSigned ? 511 : 1023;
    const float scale = isSigned ? 511.0f / 32767.0f : 1023.0f / 65535.0f;
    int q[2][3];
    std::int32_t e[2][3];
    for (int c = 0; c < 3; ++c) {
        float lo = v[0][c], hi = v[0][c];
        for (int i = 1; i < 16; ++i) {
            lo = v[i][c] < lo ? v[i][c] : lo;
            hi = v[i][c] > hi ? v[i][c] : hi;
        }
        const float ends[2] = {lo, hi};
        for (int k = 0; k < 2; ++k) {
            int x = static_cast<int>(ends[k] * scale + (ends[k] < 0.0f ? -0.5f : 0.5f));
            x = x < -high ? -high : x > high ? high : x;
            q[k][c] = x;
            e[k][c] = WidenBc6hEndpoint(x, 10, isSigned);
        }
    }
    // Indices: the nearest of the 16 steps, by projection and its neighbours.
    float d[3], dd = 0;
    for (int c = 0; c < 3; ++c) {
        d[c] = static_cast<float>(e[1][c] - e[0][c]);
        dd += d[c] * d[c];
    }
    std::uint8_t index[16];
    for (int i = 0; i < 16; ++i) {
        float t = 0;
        for (int c = 0; c < 3; ++c) t += (v[i][c] - static_cast<float>(e[0][c])) * d[c];
        const float p = dd > 0.0f ? t * 15.0f / dd : 0.0f;
        const int guess = p < 0.0f ? 0 : p > 15.0f ? 15 : static_cast<int>(p + 0.5f);
        int best = guess;
        float bestError = -1;
        for (int k = guess - 1; k <= guess + 1; ++k) {
            if (k < 0 || k > 15) continue;
            float error = 0;
            for (int c = 0; c < 3; ++c) {
                const float r = static_cast<float>(((64 - kWeights4[k]) * e[0][c] + kWeights4[k] * e[1][c] + 32) >> 6);
                error += (r - v[i][c]) * (r - v[i][c]);
            }
            if (bestError < 0 || error < bestError) {
                bestError = error;
                best = k;
            }
        }
        index[i] = static_cast<std::uint8_t>(best);
    }
    // Pixel 0's index is stored in 3 bits: swap the end points if needed.
    if (index[0] >= 8) {
        for (int c = 0; c < 3; ++c) std::swap(q[0][c], q[1][c]);
        for (std::uint8_t& k : index) k = static_cast<std::uint8_t>(15 - k);
    }
    std::uint64_t lo = 0x03, hi = 0;  // mode 00011
    unsigned pos = 5;
    const auto put = [&](std::uint32_t value, unsigned count) {
        const std::uint64_t x = value & ((1u << count) - 1);
        if (pos < 64) {
            lo |= x << pos;
            if (pos + count > 64) hi |= x >> (64 - pos);
        } else {
            hi |= x << (pos - 64);
        }
        pos += count;
    };
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 3; ++c) put(static_cast<std::uint32_t>(q[k][c]), 10);
    for (int i = 0; i < 16; ++i) put(index[i], i == 0 ? 3 : 4);
    for (int k = 0; k < 8; ++k) {
        block[k] = static_cast<std::uint8_t>(lo >> (8 * k));
        block[8 + k] = static_cast<std::uint8_t>(hi >> (8 * k));
    }
}

}  // namespace

void EncodeBc6hOneMode(std::uint8_t* block, const FloatPixel* pixels, bool isSigned) {
    EncodeOneMode(block, pixels, isSigned);
}

Bc6hModeShape Bc6hModeShapeOf(int mode) {
    const Bc6Mode& row = kModeRows[static_cast<std::size_t>(mode)];
    Bc6hModeShape shape;
    shape.subsets = row.subsets;
    shape.transformed = row.transformed;
    shape.endpointBits = row.endpointBits;
    for (int c = 0; c < 3; ++c) shape.deltaBits[c] = row.deltaBits[c];
    return shape;
}

void PackBc6hBlock(std::uint8_t* block, int mode, const std::uint32_t (&fields)[4][3], unsigned partition,
                   const std::uint8_t* indices) {
    const Bc6Mode& row = kModeRows[static_cast<std::size_t>(mode)];
    const ModeLayout& layout = kLayouts[static_cast<std::size_t>(mode)];
    BlockBits bits = row.code;
    unsigned at = row.modeBits;
    const auto put = [&](std::uint32_t value, unsigned count) {
        bits |= (BlockBits{value} & ((BlockBits{1} << count) - 1)) << at;
        at += count;
    };
    for (std::size_t r = 0; r < layout.runCount; ++r) {
        const BitRun& run = layout.runs[r];
        const std::uint32_t value = fields[run.point][run.channel] >> (run.down ? run.first + 1 - run.count : run.first);
        put(run.down ? Reverse(value & ((1u << run.count) - 1), run.count) : value, run.count);
    }
    unsigned anchor = 16;  // no second anchor for one subset
    if (row.subsets == 2) {
        put(partition, 5);
        anchor = kPartitionShapes[1][partition].anchor[1];
    }
    const unsigned indexBits = row.subsets == 2 ? 3 : 4;
    for (unsigned i = 0; i < 16; ++i) put(indices[i], i == 0 || i == anchor ? indexBits - 1 : indexBits);
    for (int k = 0; k < 16; ++k) block[k] = static_cast<std::uint8_t>(bits >> (8 * k));
}

}  // namespace qv::detail

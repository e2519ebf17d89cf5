// Sub and Average carry a dependency from each pixel to the next, so they
// work a whole pixel of 3 or 4 bytes at a time as four byte lanes of one
// 32-bit word; Up is a plain vector add; Paeth works a pixel at a time on
// 16-bit lanes with a branch-free choice of predictor. Other pixel sizes
// (1, 2, 6 and 8 bytes) take the byte loops. The portable variant works
// Up and Paeth with the byte loops too; both variants give the same bytes.
#include "image/png_unfilter.h"

#include <cstring>

#include "platform/cpu/kernel_choice.h"

#if QV_KERNELS_X86
#include <emmintrin.h>
#endif

namespace qv {
namespace {

enum : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Byte-wise sums and floor averages of four lanes, without carries between
// them.
inline std::uint32_t AddLanes(std::uint32_t a, std::uint32_t b) {
    return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}
inline std::uint32_t AverageLanes(std::uint32_t a, std::uint32_t b) {
    return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1);
}

// A pixel of 3 or 4 bytes in one word. Three-byte pixels are loaded as four
// bytes (the caller guarantees one readable byte after each row) and
// stored as two and one: a three-byte copy through memory would stall the
// load that follows.
template <std::uint32_t kStride>
inline std::uint32_t LoadPixel(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}
template <std::uint32_t kStride>
inline void StorePixel(std::uint8_t* p, std::uint32_t v) {
    if constexpr (kStride == 4) {
        std::memcpy(p, &v, 4);
    } else {
        const auto low = static_cast<std::uint16_t>(v);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<std::uint8_t>(v >> 16);
    }
}

template <std::uint32_t kStride>
void SubWords(std::uint8_t* row, std::uint32_t bytes) {
    std::uint32_t left = 0;
    for (std::uint32_t i = 0; i + kStride <= bytes; i += kStride) {
        left = AddLanes(LoadPixel<kStride>(row + i), left);
        StorePixel<kStride>(row + i, left);
    }
}

template <std::uint32_t kStride>
void AverageWords(std::uint8_t* row, const std::uint8_t* prior, std::uint32_t bytes) {
    std::uint32_t left = 0;
    for (std::uint32_t i = 0; i + kStride <= bytes; i += kStride) {
        left = AddLanes(LoadPixel<kStride>(row + i), AverageLanes(left, LoadPixel<kStride>(prior + i)));
        StorePixel<kStride>(row + i, left);
    }
}

inline std::uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

#if QV_KERNELS_X86
template <std::uint32_t kStride>
void PaethWords(std::uint8_t* row, const std::uint8_t* prior, std::uint32_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;  // the restored pixel to the left, 16-bit lanes
    __m128i c = zero;  // the pixel above and to the left
    for (std::uint32_t i = 0; i + kStride <= bytes; i += kStride) {
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(LoadPixel<kStride>(prior + i))), zero);
        const __m128i raw = _mm_cvtsi32_si128(static_cast<int>(LoadPixel<kStride>(row + i)));
        // pa = |b - c|, pb = |a - c|, pc = |(a - c) + (b - c)|.
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
        const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
        const __m128i sum = _mm_add_epi16(ac, bc);
        const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i pickC = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(pickC, b), _mm_and_si128(pickC, c));
        const __m128i predictor = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
        const __m128i restored = _mm_add_epi8(raw, _mm_packus_epi16(predictor, zero));
        StorePixel<kStride>(row + i, static_cast<std::uint32_t>(_mm_cvtsi128_si32(restored)));
        a = _mm_unpacklo_epi8(restored, zero);
        c = b;
    }
}

void UpVector(std::uint8_t* row, const std::uint8_t* prior, std::uint32_t bytes) {
    std::uint32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), sum);
    }
    for (; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
}
#endif

void UnfilterBytes(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::uint32_t bytes,
                   std::uint32_t stride) {
    switch (filter) {
    case kSub:
        for (std::uint32_t i = stride; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
        break;
    case kUp:
        for (std::uint32_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
        break;
    case kAverage:
        for (std::uint32_t i = 0; i < bytes; ++i) {
            const int left = i >= stride ? row[i - stride] : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + ((left + prior[i]) >> 1));
        }
        break;
    case kPaeth:
        for (std::uint32_t i = 0; i < bytes; ++i) {
            const int left = i >= stride ? row[i - stride] : 0;
            const int corner = i >= stride ? prior[i - stride] : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + PaethPredictor(left, prior[i], corner));
        }
        break;
    default: break;
    }
}

template <bool kVector, std::uint32_t kStride>
void UnfilterWords(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::uint32_t bytes) {
    switch (filter) {
    case kSub: SubWords<kStride>(row, bytes); break;
    case kAverage: AverageWords<kStride>(row, prior, bytes); break;
    default:
#if QV_KERNELS_X86
        if constexpr (kVector) {
            if (filter == kUp) return UpVector(row, prior, bytes);
            if (filter == kPaeth) return PaethWords<kStride>(row, prior, bytes);
        }
#endif
        UnfilterBytes(filter, row, prior, bytes, kStride);
        break;
    }
}

template <bool kVector>
void UnfilterRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::uint32_t bytes,
                 std::uint32_t stride) {
    if (filter == kNone) return;
    if (stride == 3) return UnfilterWords<kVector, 3>(filter, row, prior, bytes);
    if (stride == 4) return UnfilterWords<kVector, 4>(filter, row, prior, bytes);
#if QV_KERNELS_X86
    if constexpr (kVector) {
        if (filter == kUp) return UpVector(row, prior, bytes);
    }
#endif
    UnfilterBytes(filter, row, prior, bytes, stride);
}

constexpr platform::KernelTable<PngUnfilterKernel> kUnfilterVariants = {
    &UnfilterRow<false>,
#if QV_KERNELS_X86
    &UnfilterRow<true>,
#else
    nullptr,
#endif
    nullptr, nullptr, nullptr};

}  // namespace

PngUnfilterKernel PngUnfilterVariant(platform::KernelSet set) { return kUnfilterVariants[static_cast<int>(set)]; }

void UnfilterPngRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::uint32_t bytes,
                    std::uint32_t stride) {
    static const PngUnfilterKernel chosen = platform::ChooseKernel(kUnfilterVariants);
    chosen(filter, row, prior, bytes, stride);
}

}  // namespace qv

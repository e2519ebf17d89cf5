// Blends in 8-bit fixed point: a weighted pair of bytes is w1 * a + w2 * b
// with w1 + w2 = 128, rounded back to a byte as (sum + 64) >> 7. The vector
// code computes exactly that with SSSE3's byte multiply-add (unsigned pixels
// times signed weights) and its rounding high multiply by 256, so a weight
// must stay below 128: a pair that would take one pixel whole (128, 0)
// takes it twice at (64, 64) instead, which gives the same byte.
#include "platform/x11/frame_scaler.h"
#include "platform/cpu/kernel_choice.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define QV_SCALER_X86 1
#else
#define QV_SCALER_X86 0
#endif

namespace qv::platform {
namespace {

constexpr int kWeightOne = 128;

inline std::uint8_t Blend(std::uint8_t a, std::uint8_t b, int weightA, int weightB) {
    return static_cast<std::uint8_t>((weightA * a + weightB * b + 64) >> 7);
}

// The SSSE3 blends where the kernels' feature word allows them.
bool ProcessorHasSsse3() {
#if QV_SCALER_X86
    return ActiveKernelVariant(KernelBit(KernelSet::Ssse3)) == KernelSet::Ssse3;
#else
    return false;
#endif
}

#if QV_SCALER_X86
__attribute__((target("ssse3"))) inline __m128i BlendPairs(__m128i pairs, __m128i weights) {
    // (w1 * a + w2 * b + 64) >> 7 in each 16-bit lane.
    return _mm_mulhrs_epi16(_mm_maddubs_epi16(pairs, weights), _mm_set1_epi16(256));
}

__attribute__((target("ssse3"))) inline __m128i BlendColumnPair(const std::uint8_t* row, const ScaledColumnPair& pair) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * std::size_t(pair.base)));
    const __m128i pairs = _mm_shuffle_epi8(pixels, _mm_load_si128(reinterpret_cast<const __m128i*>(pair.shuffle)));
    return BlendPairs(pairs, _mm_load_si128(reinterpret_cast<const __m128i*>(pair.weights)));
}

// Blends the target columns of every pair, four pixels a store; returns the
// number of columns made.
__attribute__((target("ssse3"))) std::size_t BlendColumnPairs(const std::vector<ScaledColumnPair>& pairs,
                                                              const std::uint8_t* row, std::uint8_t* out) {
    std::size_t k = 0;
    for (; k + 2 <= pairs.size(); k += 2) {
        const __m128i four = _mm_packus_epi16(BlendColumnPair(row, pairs[k]), BlendColumnPair(row, pairs[k + 1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k), four);
    }
    if (k < pairs.size()) {
        const __m128i two = BlendColumnPair(row, pairs[k]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * k), _mm_packus_epi16(two, two));
        ++k;
    }
    return 2 * k;
}

__attribute__((target("ssse3"))) void BlendRowsVector(const std::uint8_t* upper, const std::uint8_t* lower,
                                                      std::size_t bytes, int weightUpper, int weightLower,
                                                      std::uint8_t* out) {
    const __m128i weights = _mm_set1_epi16(static_cast<short>(weightUpper | (weightLower << 8)));
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
        const __m128i low = BlendPairs(_mm_unpacklo_epi8(a, b), weights);
        const __m128i high = BlendPairs(_mm_unpackhi_epi8(a, b), weights);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    for (; i < bytes; ++i) out[i] = Blend(upper[i], lower[i], weightUpper, weightLower);
}
#endif

}  // namespace

std::vector<FrameScaler::Tap> FrameScaler::TapsOf(int sourceSize, int targetSize) {
    std::vector<Tap> taps(static_cast<std::size_t>(targetSize));
    const std::int64_t source = sourceSize, target = targetSize;
    for (std::int64_t i = 0; i < target; ++i) {
        // Source position of the target pixel's centre, (i + 0.5) * source /
        // target - 0.5, in 1/128ths rounded to the nearest; before the first
        // pixel's centre it is clamped to it.
        const std::int64_t scaled = ((2 * i + 1) * source - target) * kWeightOne + target;
        const std::int64_t position = scaled < 0 ? 0 : scaled / (2 * target);
        const int whole = static_cast<int>(position / kWeightOne);
        const int fraction = static_cast<int>(position % kWeightOne);
        Tap& tap = taps[static_cast<std::size_t>(i)];
        if (whole >= sourceSize - 1 || fraction == 0) {
            tap.first = tap.second = std::min(whole, sourceSize - 1);
            tap.firstWeight = tap.secondWeight = kWeightOne / 2;
        } else {
            tap.first = whole;
            tap.second = whole + 1;
            tap.firstWeight = static_cast<std::uint8_t>(kWeightOne - fraction);
            tap.secondWeight = static_cast<std::uint8_t>(fraction);
        }
    }
    return taps;
}

void FrameScaler::Prepare(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
    columns_ = TapsOf(sourceWidth, targetWidth);
    rows_ = TapsOf(sourceHeight, targetHeight);
    for (auto& row : blended_) row.assign(std::size_t(targetWidth) * 4, 0);
    blendedRow_[0] = blendedRow_[1] = -1;

    const bool vector = allowVector_ && ProcessorHasSsse3();
    vectorRows_ = vector;
    // A pair of target columns is one 16-byte load when its source pixels
    // lie within four: true whenever the source is no wider than the target.
    vectorColumns_ = vector && sourceWidth >= 4;
    pairs_.clear();
    for (std::size_t k = 0; vectorColumns_ && 2 * k + 1 < columns_.size(); ++k) {
        const Tap pair[2] = {columns_[2 * k], columns_[2 * k + 1]};
        ScaledColumnPair entry{};
        entry.base = std::min(pair[0].first, sourceWidth - 4);
        for (int p = 0; p < 2; ++p) {
            const int first = pair[p].first - entry.base, second = pair[p].second - entry.base;
            if (first < 0 || second < 0 || first > 3 || second > 3) {
                vectorColumns_ = false;
                break;
            }
            for (int c = 0; c < 4; ++c) {
                entry.shuffle[8 * p + 2 * c] = static_cast<std::uint8_t>(4 * first + c);
                entry.shuffle[8 * p + 2 * c + 1] = static_cast<std::uint8_t>(4 * second + c);
                entry.weights[8 * p + 2 * c] = pair[p].firstWeight;
                entry.weights[8 * p + 2 * c + 1] = pair[p].secondWeight;
            }
        }
        pairs_.push_back(entry);
    }
    if (!vectorColumns_) pairs_.clear();
}

void FrameScaler::BlendColumns(const std::uint8_t* sourceRow, std::uint8_t* out) const {
    std::size_t column = 0;
#if QV_SCALER_X86
    if (vectorColumns_) column = BlendColumnPairs(pairs_, sourceRow, out);
#endif
    for (; column < columns_.size(); ++column) {
        const Tap& tap = columns_[column];
        const std::uint8_t* a = sourceRow + 4 * std::size_t(tap.first);
        const std::uint8_t* b = sourceRow + 4 * std::size_t(tap.second);
        for (int c = 0; c < 4; ++c) out[4 * column + c] = Blend(a[c], b[c], tap.firstWeight, tap.secondWeight);
    }
}

void FrameScaler::BlendRows(const std::uint8_t* upper, const std::uint8_t* lower, const Tap& tap,
                            std::uint8_t* out) const {
    const std::size_t bytes = columns_.size() * 4;
    if (tap.first == tap.second) {
        std::memcpy(out, upper, bytes);  // (64 a + 64 a + 64) >> 7 is a
        return;
    }
#if QV_SCALER_X86
    if (vectorRows_) {
        BlendRowsVector(upper, lower, bytes, tap.firstWeight, tap.secondWeight, out);
        return;
    }
#endif
    for (std::size_t i = 0; i < bytes; ++i) out[i] = Blend(upper[i], lower[i], tap.firstWeight, tap.secondWeight);
}

const std::uint8_t* FrameScaler::ColumnsBlended(const std::uint8_t* source, std::ptrdiff_t sourcePitch, int row,
                                                int keep) {
    for (int slot = 0; slot < 2; ++slot)
        if (blendedRow_[slot] == row) return blended_[slot].data();
    const int slot = blendedRow_[0] == keep ? 1 : 0;
    BlendColumns(source + sourcePitch * row, blended_[slot].data());
    blendedRow_[slot] = row;
    return blended_[slot].data();
}

void FrameScaler::Scale(const std::uint8_t* source, std::ptrdiff_t sourcePitch, std::uint8_t* target,
                        std::ptrdiff_t targetPitch) {
    blendedRow_[0] = blendedRow_[1] = -1;  // a new picture
    for (std::size_t y = 0; y < rows_.size(); ++y) {
        const Tap& tap = rows_[y];
        const std::uint8_t* upper = ColumnsBlended(source, sourcePitch, tap.first, tap.second);
        const std::uint8_t* lower = ColumnsBlended(source, sourcePitch, tap.second, tap.first);
        BlendRows(upper, lower, tap, target + targetPitch * y);
    }
}

}  // namespace qv::platform

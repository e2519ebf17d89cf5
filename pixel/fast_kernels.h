// The row kernels of the integer fast paths, one instantiation per format
// pair, derived from the codec layouts: which field of the source feeds each
// field of the destination, and how its width changes, is worked out at
// compile time. For the fast path source only.
//
// What the float path does to one channel, and what the kernels do instead:
//   decode  f = v * single(1 / (2^n - 1))           (an n-bit field v)
//   encode  q = trunc(f * (2^m - 1) + 0.5)          (an m-bit field, no dither)
// which is v * (2^m - 1) / (2^n - 1) rounded half up: both denominators are
// odd, so the exact quotient is never a tie and the float rounding never
// reaches across one. Float sources are clamped to 0..1 first, as the range
// conversion into an unsigned format does, and then quantised with the very
// same single-precision steps. The fast path test compares every pair with
// the float path, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "pixel/codec_layouts.h"
#include "platform/cpu/kernel_choice.h"

// The SSE2 variant of a row kernel works four pixels at a time; the portable
// one a pixel at a time. Both give the same bytes.
#if QV_KERNELS_X86
#include <emmintrin.h>
#define QV_FAST_VECTORS 1
#else
#define QV_FAST_VECTORS 0
#endif

namespace qv::detail::fast {

template <std::uint32_t Bytes>
using WordFor = std::conditional_t<Bytes == 1, std::uint8_t,
                                   std::conditional_t<Bytes == 2, std::uint16_t,
                                                      std::conditional_t<Bytes <= 4, std::uint32_t, std::uint64_t>>>;

constexpr int FieldOf(const CodecLayout& layout, char channel) {
    for (std::uint32_t k = 0; k < layout.fieldCount; ++k)
        if (layout.fields[k].channel == channel) return static_cast<int>(k);
    return -1;
}

constexpr std::uint32_t MaxOf(unsigned bits) { return (1u << bits) - 1; }

// An n-bit value rescaled to m bits, rounded half up (see above).
template <unsigned N, unsigned M>
constexpr std::uint32_t Rescale(std::uint32_t v) {
    if constexpr (N == M) {
        return v;
    } else if constexpr (N == 16 && M == 8) {
        return (v * 255 + 32895) >> 16;  // the same rounding without a division (16-bit PNG into 8888)
    } else {
        constexpr std::uint32_t from = MaxOf(N);
        constexpr std::uint32_t to = MaxOf(M);
        return (2 * v * to + from) / (2 * from);
    }
}

// A float channel as an unsigned m-bit field: the range clamp of a float
// source, then the undithered quantiser, step for step.
template <unsigned M>
inline std::uint32_t QuantizeFloat(float v) {
    constexpr float m = static_cast<float>(MaxOf(M));
    v = v >= 0.0f ? v : 0.0f;  // a NaN becomes 0
    v = v <= 1.0f ? v : 1.0f;
    float t = v * m + 0.5f;
    t = t >= 0.0f ? t : 0.0f;
    t = t <= m ? t : m;
    return static_cast<std::uint32_t>(static_cast<int>(t));
}

template <std::size_t S, std::size_t D>
struct PairKernel {
    static constexpr const CodecLayout& Src = kCodecLayouts[S];
    static constexpr const CodecLayout& Dst = kCodecLayouts[D];
    static constexpr std::uint32_t kSrcBytes = Src.bitsPerPixel / 8;
    static constexpr std::uint32_t kDstBytes = Dst.bitsPerPixel / 8;
    static constexpr bool kFloatSource = Src.shape == CodecShape::Float;
    using SrcWord = WordFor<kSrcBytes>;
    using DstWord = WordFor<kDstBytes>;

    static constexpr bool CheckPair() {
        if (Src.shape == CodecShape::Palette || Dst.shape != CodecShape::Packed) return false;
        if (Dst.range != ChannelRange::Unsigned || Dst.luminance || (kDstBytes != 2 && kDstBytes != 4)) return false;
        if (kFloatSource) {
            // Four singles decoded in memory order.
            if (Src.fieldCount != 4 || Src.bitsPerPixel != 128) return false;
            for (int k = 0; k < 4; ++k)
                if (Src.fields[k].place != k) return false;
        } else if (Src.range != ChannelRange::Unsigned) {
            return false;
        }
        for (std::uint32_t k = 0; k < Dst.fieldCount; ++k)
            if (Dst.fields[k].isSigned || Dst.fields[k].bits > 8) return false;
        return true;
    }
    static_assert(CheckPair(), "a fast path pair outside what the kernels reproduce");

    // ---- one pixel at a time: every pair, and the rows' last pixels ----

    template <int Place, unsigned M>
    static std::uint32_t IntegerChannel(SrcWord w) {
        constexpr char c = Src.decoded[Place];
        if constexpr (c == '0') {
            return 0;
        } else if constexpr (c == '1') {
            return MaxOf(M);
        } else {
            constexpr CodecField f = Src.fields[FieldOf(Src, c)];
            const auto raw = static_cast<std::uint32_t>(w >> f.shift) & MaxOf(f.bits);
            return Rescale<f.bits, M>(raw);
        }
    }

    template <std::uint32_t K>
    static DstWord IntegerField(SrcWord w) {
        constexpr CodecField f = Dst.fields[K];
        if constexpr (f.place < 0) {
            return 0;  // X bits
        } else {
            return static_cast<DstWord>(IntegerChannel<f.place, f.bits>(w) << f.shift);
        }
    }

    template <std::uint32_t K>
    static DstWord FloatField(const float* v) {
        constexpr CodecField f = Dst.fields[K];
        if constexpr (f.place < 0) {
            return 0;
        } else {
            return static_cast<DstWord>(QuantizeFloat<f.bits>(v[f.place]) << f.shift);
        }
    }

    static void OnePixel(const std::uint8_t* in, std::uint8_t* out) {
        DstWord result;
        if constexpr (kFloatSource) {
            float v[4];
            std::memcpy(v, in, sizeof v);
            result = [&]<std::uint32_t... K>(std::integer_sequence<std::uint32_t, K...>) {
                return static_cast<DstWord>((DstWord{0} | ... | FloatField<K>(v)));
            }(std::make_integer_sequence<std::uint32_t, Dst.fieldCount>());
        } else {
            SrcWord w = 0;
            std::memcpy(&w, in, kSrcBytes);
            result = [&]<std::uint32_t... K>(std::integer_sequence<std::uint32_t, K...>) {
                return static_cast<DstWord>((DstWord{0} | ... | IntegerField<K>(w)));
            }(std::make_integer_sequence<std::uint32_t, Dst.fieldCount>());
        }
        std::memcpy(out, &result, kDstBytes);
    }

#if QV_FAST_VECTORS
    // ---- four pixels at a time ----

    static constexpr bool ByteChannels() {
        if (kFloatSource || kSrcBytes > 4) return false;
        for (std::uint32_t k = 0; k < Src.fieldCount; ++k)
            if (Src.fields[k].bits != 8) return false;
        return true;
    }
    static constexpr bool kByteVectors = ByteChannels();
    static constexpr bool kFloatVectors = kFloatSource && kDstBytes == 4 && [] {
        for (std::uint32_t k = 0; k < Dst.fieldCount; ++k)
            if (Dst.fields[k].bits != 8) return false;
        return true;
    }();
    static constexpr bool kVectors = kByteVectors || kFloatVectors;

    // Four source pixels of 1 to 4 bytes, each in the low bytes of a 32-bit
    // lane. Three-byte pixels read 16 bytes, so the caller leaves at least
    // that many before the end of the row.
    static __m128i LoadLanes(const std::uint8_t* p) {
        const __m128i zero = _mm_setzero_si128();
        if constexpr (kSrcBytes == 4) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        } else if constexpr (kSrcBytes == 3) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i first = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
            const __m128i second = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
            return _mm_unpacklo_epi64(first, second);  // the top byte of each lane is the next pixel's
        } else if constexpr (kSrcBytes == 2) {
            return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        } else {
            std::int32_t bytes;
            std::memcpy(&bytes, p, 4);
            return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        }
    }

    static void StoreLanes(std::uint8_t* p, __m128i w) {
        if constexpr (kDstBytes == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
        } else {
            // Sign-extend the low halves so that the saturating pack keeps them.
            w = _mm_srai_epi32(_mm_slli_epi32(w, 16), 16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(w, w));
        }
    }

    // The source byte at bit `From` of each lane, moved to bit `To`.
    template <unsigned From, unsigned To>
    static __m128i MoveByte(__m128i lanes) {
        const __m128i mask = _mm_set1_epi32(static_cast<int>(0xFFu << To));
        if constexpr (From == To) {
            return _mm_and_si128(lanes, mask);
        } else if constexpr (From > To) {
            return _mm_and_si128(_mm_srli_epi32(lanes, From - To), mask);
        } else {
            return _mm_and_si128(_mm_slli_epi32(lanes, To - From), mask);
        }
    }

    template <std::uint32_t K>
    static __m128i ByteField(__m128i lanes) {
        constexpr CodecField f = Dst.fields[K];
        if constexpr (f.place < 0) {
            return _mm_setzero_si128();
        } else {
            constexpr char c = Src.decoded[f.place];
            if constexpr (c == '0') {
                return _mm_setzero_si128();
            } else if constexpr (c == '1') {
                return _mm_set1_epi32(static_cast<int>(MaxOf(f.bits) << f.shift));
            } else {
                constexpr unsigned from = Src.fields[FieldOf(Src, c)].shift;
                if constexpr (f.bits == 8) {
                    return MoveByte<from, f.shift>(lanes);
                } else {
                    // Rounded v * m / 255: y = v * m + 127, then floor(y / 255)
                    // as (y + 1 + (y >> 8)) >> 8, all within 16 bits.
                    const __m128i v = MoveByte<from, 0>(lanes);
                    const __m128i y = _mm_add_epi32(_mm_mullo_epi16(v, _mm_set1_epi32(static_cast<int>(MaxOf(f.bits)))),
                                                    _mm_set1_epi32(127));
                    const __m128i q = _mm_srli_epi32(
                        _mm_add_epi32(_mm_add_epi32(y, _mm_set1_epi32(1)), _mm_srli_epi32(y, 8)), 8);
                    return _mm_slli_epi32(q, f.shift);
                }
            }
        }
    }

    static void FourBytePixels(const std::uint8_t* in, std::uint8_t* out) {
        const __m128i lanes = LoadLanes(in);
        const __m128i w = [&]<std::uint32_t... K>(std::integer_sequence<std::uint32_t, K...>) {
            return (_mm_setzero_si128() | ... | ByteField<K>(lanes));
        }(std::make_integer_sequence<std::uint32_t, Dst.fieldCount>());
        StoreLanes(out, w);
    }

    // Destination byte i takes float place kPick[i]; X bytes are masked off.
    static constexpr int PickFor(unsigned byte) {
        for (std::uint32_t k = 0; k < Dst.fieldCount; ++k)
            if (Dst.fields[k].shift == 8 * byte && Dst.fields[k].place >= 0) return Dst.fields[k].place;
        return static_cast<int>(byte);
    }
    static constexpr std::uint32_t KeptBytes() {
        std::uint32_t mask = 0;
        for (std::uint32_t k = 0; k < Dst.fieldCount; ++k)
            if (Dst.fields[k].place >= 0) mask |= 0xFFu << Dst.fields[k].shift;
        return mask;
    }

    static __m128i QuantizeFour(const std::uint8_t* in) {
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 m = _mm_set1_ps(255.0f);
        // A constant of its own: the shuffle's immediate must be a constant
        // expression even where the compiler does not optimise.
        constexpr int kOrder = _MM_SHUFFLE(PickFor(3), PickFor(2), PickFor(1), PickFor(0));
        __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(in));
        v = _mm_shuffle_ps(v, v, kOrder);
        v = _mm_min_ps(_mm_max_ps(v, zero), one);  // max first: a NaN becomes 0
        __m128 t = _mm_add_ps(_mm_mul_ps(v, m), _mm_set1_ps(0.5f));
        t = _mm_min_ps(_mm_max_ps(t, zero), m);
        return _mm_cvttps_epi32(t);
    }

    static void FourFloatPixels(const std::uint8_t* in, std::uint8_t* out) {
        const __m128i low = _mm_packs_epi32(QuantizeFour(in), QuantizeFour(in + 16));
        const __m128i high = _mm_packs_epi32(QuantizeFour(in + 32), QuantizeFour(in + 48));
        __m128i bytes = _mm_packus_epi16(low, high);
        constexpr std::uint32_t kept = KeptBytes();
        if constexpr (kept != 0xFFFFFFFFu) bytes = _mm_and_si128(bytes, _mm_set1_epi32(static_cast<int>(kept)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    }
#else
    static constexpr bool kVectors = false;
#endif

    template <bool kVector>
    static void Row(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, const void*) {
        std::uint32_t x = 0;
#if QV_FAST_VECTORS
        if constexpr (kVector && kVectors) {
            // Loads of 16 bytes stay inside the row.
            constexpr std::uint32_t kTail = kSrcBytes == 3 ? 2 : 0;
            for (; x + 4 + kTail <= count; x += 4) {
                const std::uint8_t* p = in + std::size_t{x} * kSrcBytes;
                std::uint8_t* q = out + std::size_t{x} * kDstBytes;
                if constexpr (kByteVectors) {
                    FourBytePixels(p, q);
                } else {
                    FourFloatPixels(p, q);
                }
            }
        }
#endif
        for (; x < count; ++x) OnePixel(in + std::size_t{x} * kSrcBytes, out + std::size_t{x} * kDstBytes);
    }
};

// Palette sources: each index looked up in the destination pixels that the
// converter made from the palette.
template <std::uint32_t DstBytes>
void PaletteRow(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, const void* context) {
    const auto* words = static_cast<const std::uint32_t*>(context);
    for (std::uint32_t x = 0; x < count; ++x) {
        const auto w = static_cast<WordFor<DstBytes>>(words[in[x]]);
        std::memcpy(out + std::size_t{x} * DstBytes, &w, DstBytes);
    }
}

}  // namespace qv::detail::fast

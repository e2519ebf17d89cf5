// The portable and SSE2 variants of the filters' row arithmetic.
#include "pixel/filter_row_kernels.h"

#if QV_KERNELS_X86
#include <emmintrin.h>
#endif

namespace qv::detail {
namespace {

// Holds the filters' row arithmetic in two variants: a scalar loop over each channel, and an SSE2
// version that handles each FloatPixel's four floats as one vector. Each variant fills a
// FilterRowKernels table. The tables sit in a KernelTable indexed by KernelSet, with null for sets
// that have no variant. ChosenFilterRowKernels picks one table per process and the inline wrappers
// in the header call through it.
void AddWeightedRowPortable(FloatPixel* out, const FloatPixel* in, float weight, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i].r += in[i].r * weight;
        out[i].g += in[i].g * weight;
        out[i].b += in[i].b * weight;
        out[i].a += in[i].a * weight;
    }
}

void BlendRowsPortable(FloatPixel* out, const FloatPixel* a, float w0, const FloatPixel* b, float w1,
                       std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i].r = w0 * a[i].r + w1 * b[i].r;
        out[i].g = w0 * a[i].g + w1 * b[i].g;
        out[i].b = w0 * a[i].b + w1 * b[i].b;
        out[i].a = w0 * a[i].a + w1 * b[i].a;
    }
}

void GatherRowPortable(const GatheredWeights& columns, const FloatPixel* in, FloatPixel* out, std::uint32_t destWidth) {
    for (std::uint32_t c = 0; c < destWidth; ++c) {
        FloatPixel sum{0.0f, 0.0f, 0.0f, 0.0f};
        for (const GatheredWeights::Tap* t = columns.begin(c); t != columns.end(c); ++t) {
            const FloatPixel& p = in[t->source];
            // The sum is rebuilt per tap so each channel adds its taps in source order, as the
            // SSE2 lanes do.
            sum = {sum.r + p.r * t->weight, sum.g + p.g * t->weight, sum.b + p.b * t->weight, sum.a + p.a * t->weight};
        }
        out[c] = sum;
    }
}

constexpr FilterRowKernels kPortable = {&AddWeightedRowPortable, &BlendRowsPortable, &GatherRowPortable};

#if QV_KERNELS_X86
// Unaligned load of r, g, b and a as four lanes, so the four channels must lie next to each other
// starting at r.
inline __m128 Load(const FloatPixel& p) { return _mm_loadu_ps(&p.r); }
inline void Store(FloatPixel& p, __m128 v) { _mm_storeu_ps(&p.r, v); }

void AddWeightedRowSse2(FloatPixel* out, const FloatPixel* in, float weight, std::size_t count) {
    const __m128 w = _mm_set1_ps(weight);
    for (std::size_t i = 0; i < count; ++i) Store(out[i], _mm_add_ps(Load(out[i]), _mm_mul_ps(Load(in[i]), w)));
}

void BlendRowsSse2(FloatPixel* out, const FloatPixel* a, float w0, const FloatPixel* b, float w1, std::size_t count) {
    const __m128 v0 = _mm_set1_ps(w0);
    const __m128 v1 = _mm_set1_ps(w1);
    // Both products are rounded before the add, the same order as the portable loop.
    for (std::size_t i = 0; i < count; ++i)
        Store(out[i], _mm_add_ps(_mm_mul_ps(v0, Load(a[i])), _mm_mul_ps(v1, Load(b[i]))));
}

void GatherRowSse2(const GatheredWeights& columns, const FloatPixel* in, FloatPixel* out, std::uint32_t destWidth) {
    for (std::uint32_t c = 0; c < destWidth; ++c) {
        __m128 sum = _mm_setzero_ps();
        for (const GatheredWeights::Tap* t = columns.begin(c); t != columns.end(c); ++t)
            sum = _mm_add_ps(sum, _mm_mul_ps(Load(in[t->source]), _mm_set1_ps(t->weight)));
        Store(out[c], sum);
    }
}

constexpr FilterRowKernels kSse2 = {&AddWeightedRowSse2, &BlendRowsSse2, &GatherRowSse2};
#endif

// The first entry is portable and the second is SSE2 where built; the last three are null.
constexpr platform::KernelTable<const FilterRowKernels*> kVariants = {
    &kPortable,
#if QV_KERNELS_X86
    &kSse2,
#else
    nullptr,
#endif
    nullptr, nullptr, nullptr};

}  // namespace

// The enum's integer value is the table index, so `set` must fall within its five entries.
const FilterRowKernels* FilterRowKernelsVariant(platform::KernelSet set) { return kVariants[static_cast<int>(set)]; }

const FilterRowKernels& ChosenFilterRowKernels() {
    // A function-local static, so ChooseKernel runs once, at the first call; the result is
    // dereferenced unchecked and must be non-null.
    static const FilterRowKernels* const chosen = platform::ChooseKernel(kVariants);
    return *chosen;
}

}  // namespace qv::detail

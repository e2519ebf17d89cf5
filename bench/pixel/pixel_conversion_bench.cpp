// Conversion throughput of the row codecs (decode a row into FloatPixels,
// encode it into the destination format) against plain scalar loops that do
// the same conversion through four floats a pixel. Both run in this process;
// the ratios (codecs / plain loop, in megapixels per second; goal: at least
// 1.0) are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/recording_reporter.h"
#include "pixel/pixel_codec.h"

namespace {

// Measures how fast the row codecs convert a 1024 x 768 picture between pixel formats, against
// scalar loops that do the same conversion through four floats per pixel. The test pictures are
// built once, on first use, and shared by every run. Each codec run creates and links a
// destination and a source codec, then passes every row through one FloatPixel buffer: decode from
// the source, encode into the destination. A recording reporter keeps the figures of each run, and
// main pairs the BM_Plain_ and BM_Codecs_ runs by name to print throughput ratios from their
// processor times.
constexpr std::uint32_t kWidth = 1024;
constexpr std::uint32_t kHeight = 768;
// 1024 * 768 = 786432 pixels, so 0.786432 megapixels. As an iteration-invariant rate counter, this
// gives MP/s = 0.786432 / seconds per iteration.
constexpr double kMegapixels = kWidth * kHeight / 1e6;

struct Picture {
    std::uint32_t bytesPerPixel;
    std::vector<std::uint8_t> bytes;
    // The buffer holds the whole picture with no row padding, so Pitch is exactly width times
    // bytes per pixel.
    Picture(std::uint32_t bpp) : bytesPerPixel(bpp), bytes(std::size_t{kWidth} * kHeight * bpp) {}
    std::uint32_t Pitch() const { return kWidth * bytesPerPixel; }
};

// A smooth picture with some noise, alpha included.
Picture MakeArgb() {
    Picture p(4);
    std::uint32_t seed = 2024;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            // A linear congruential step gives the noise. Its top byte becomes alpha. Red, green
            // and blue come from x + y, 3x and y, each wrapping every 256.
            seed = seed * 1664525u + 1013904223u;
            const std::uint32_t v = ((x + y) & 0xFF) << 16 | (x * 3 & 0xFF) << 8 | (y & 0xFF) | (seed & 0xFF000000u);
            std::memcpy(&p.bytes[(std::size_t{y} * kWidth + x) * 4], &v, 4);
        }
    return p;
}

// Halves in 0..1 with some above 1 and a few negative, as rendered HDR would be.
Picture MakeHalfRgba() {
    Picture p(8);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight * 4; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // In IEEE half, 0x3000..0x3FFF covers 0.125 up to just under 2, and 0x3C00 and above is at
        // least 1.0. The sign bit is set when the low five seed bits are zero, about one half in
        // 32. All four channels, alpha included, get such values.
        const std::uint16_t h = static_cast<std::uint16_t>(0x3000 + (seed >> 20) % 0x1000) | ((seed & 0x1F) == 0 ? 0x8000 : 0);
        std::memcpy(&p.bytes[i * 2], &h, 2);
    }
    return p;
}

const Picture& Argb() {
    // This function-local static is built on the first call. Argb() is evaluated as an argument
    // before any timing loop starts, so generation is never timed.
    static const Picture p = MakeArgb();
    return p;
}

const Picture& HalfRgba() {
    static const Picture p = MakeHalfRgba();
    return p;
}

// ---- the codecs ----

qv::PixelRegion Region(const Picture& picture, D3DFORMAT format, bool dither) {
    qv::PixelRegion region;
    // One helper builds both the source and the destination regions, so the const picture's bytes
    // are cast to fit the non-const bits field.
    region.bits = const_cast<std::uint8_t*>(picture.bytes.data());
    region.format = format;
    region.rowPitch = picture.Pitch();
    region.slicePitch = region.rowPitch * kHeight;
    region.extent = region.box = qv::PixelBox{0, 0, kWidth, kHeight, 0, 1};
    // ConvertWithCodecs asks for dithering only on the destination region; it always passes false
    // for the source.
    region.dither = dither ? 1 : 0;
    return region;
}

bool ConvertWithCodecs(const Picture& source, D3DFORMAT sourceFormat, Picture& dest, D3DFORMAT destFormat, bool dither,
                       std::vector<qv::FloatPixel>& row) {
    // Both codecs are created and linked inside every timed iteration, so their setup cost counts
    // against the codec side. A negative LinkSource result counts as failure.
    std::unique_ptr<qv::PixelCodec> to(qv::CreatePixelCodec(Region(dest, destFormat, dither)));
    std::unique_ptr<qv::PixelCodec> from(qv::CreatePixelCodec(Region(source, sourceFormat, false)));
    if (!to || !from || qv::LinkSource(to.get(), from.get()) < 0) return false;
    // The caller's row buffer holds kWidth FloatPixels and is reused for every row and every
    // iteration.
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        from->DecodeRow(y, 0, row.data());
        to->EncodeRow(y, 0, row.data());
    }
    return true;
}

void RunCodecs(benchmark::State& state, const Picture& source, D3DFORMAT sourceFormat, std::uint32_t destBytes,
               D3DFORMAT destFormat, bool dither) {
    Picture dest(destBytes);
    std::vector<qv::FloatPixel> row(kWidth);
    for (auto _ : state) {
        if (!ConvertWithCodecs(source, sourceFormat, dest, destFormat, dither, row)) state.SkipWithError("no codec");
        benchmark::DoNotOptimize(dest.bytes.data());
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- plain scalar loops ----

struct Pixel {
    float r, g, b, a;
};

inline Pixel UnpackArgb(std::uint32_t v) {
    // Scaling by 1/255 maps each 8-bit channel onto 0..1.
    const float s = 1.0f / 255.0f;
    return {static_cast<float>((v >> 16) & 0xFF) * s, static_cast<float>((v >> 8) & 0xFF) * s,
            static_cast<float>(v & 0xFF) * s, static_cast<float>(v >> 24) * s};
}

// Scales to 0..max, adds the offset, clamps, then truncates. An offset of 0.5 rounds to nearest:
// 0.5 * 255 + 0.5 = 128.0 gives 128. Dither thresholds take the place of that 0.5.
inline std::uint32_t Quantize(float v, float max, float offset) {
    return static_cast<std::uint32_t>(std::clamp(v * max + offset, 0.0f, max));
}

// Normal halves rebias the exponent from 15 to 127 by adding 112. For example, 0x3C00 has exponent
// 15, which becomes 127 with a zero mantissa, giving 1.0f. Subnormals shift the mantissa until its
// leading bit reaches 0x400, lowering the exponent from 113 each time. Mantissa 1 needs ten shifts
// and ends at exponent 103, which is 2^-24.
inline float HalfToFloat(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
    std::uint32_t exponent = (h >> 10) & 0x1F;
    std::uint32_t mantissa = h & 0x3FF;
    std::uint32_t bits;
    if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        exponent = 113;
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// These are the 4 x 4 ordered dither thresholds, the odd thirty-seconds 1/32..31/32, looked up by
// (y & 3, x & 3). Each one is used as the rounding offset in place of 0.5.
const float kDither[4][4] = {{31 / 32.f, 15 / 32.f, 27 / 32.f, 11 / 32.f},
                             {7 / 32.f, 23 / 32.f, 3 / 32.f, 19 / 32.f},
                             {25 / 32.f, 9 / 32.f, 29 / 32.f, 13 / 32.f},
                             {1 / 32.f, 17 / 32.f, 5 / 32.f, 21 / 32.f}};

void PlainArgbToXrgb(const Picture& source, Picture& dest) {
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const std::uint8_t* in = source.bytes.data() + std::size_t{y} * source.Pitch();
        std::uint8_t* out = dest.bytes.data() + std::size_t{y} * dest.Pitch();
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint32_t v;
            std::memcpy(&v, in + x * 4, 4);
            const Pixel p = UnpackArgb(v);
            // The X byte of X8R8G8B8 is written as zero, so the source alpha is dropped.
            const std::uint32_t w = Quantize(p.r, 255, 0.5f) << 16 | Quantize(p.g, 255, 0.5f) << 8 |
                                    Quantize(p.b, 255, 0.5f);
            std::memcpy(out + x * 4, &w, 4);
        }
    }
}

void PlainArgbTo565Dithered(const Picture& source, Picture& dest) {
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const std::uint8_t* in = source.bytes.data() + std::size_t{y} * source.Pitch();
        std::uint8_t* out = dest.bytes.data() + std::size_t{y} * dest.Pitch();
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint32_t v;
            std::memcpy(&v, in + x * 4, 4);
            const Pixel p = UnpackArgb(v);
            const float d = kDither[y & 3][x & 3];
            // R5G6B5 packing puts red in bits 11..15, green in bits 5..10 and blue in bits 0..4.
            // Green quantizes to 63 and the others to 31.
            const auto w = static_cast<std::uint16_t>(Quantize(p.r, 31, d) << 11 | Quantize(p.g, 63, d) << 5 |
                                                      Quantize(p.b, 31, d));
            std::memcpy(out + x * 2, &w, 2);
        }
    }
}

void PlainArgbToFloat(const Picture& source, Picture& dest) {
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const std::uint8_t* in = source.bytes.data() + std::size_t{y} * source.Pitch();
        std::uint8_t* out = dest.bytes.data() + std::size_t{y} * dest.Pitch();
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint32_t v;
            std::memcpy(&v, in + x * 4, 4);
            const Pixel p = UnpackArgb(v);
            // A32B32G32R32F stores R first in memory, so the r, g, b, a layout of Pixel is copied
            // as is, 16 bytes per pixel.
            std::memcpy(out + x * 16, &p, 16);
        }
    }
}

void PlainHalfToArgb(const Picture& source, Picture& dest) {
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const std::uint8_t* in = source.bytes.data() + std::size_t{y} * source.Pitch();
        std::uint8_t* out = dest.bytes.data() + std::size_t{y} * dest.Pitch();
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint16_t h[4];
            std::memcpy(h, in + x * 8, 8);
            // A16B16G16R16F holds R, G, B, A in memory order, four halves per 8-byte pixel.
            const Pixel p{HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), HalfToFloat(h[3])};
            const std::uint32_t w = Quantize(p.a, 255, 0.5f) << 24 | Quantize(p.r, 255, 0.5f) << 16 |
                                    Quantize(p.g, 255, 0.5f) << 8 | Quantize(p.b, 255, 0.5f);
            std::memcpy(out + x * 4, &w, 4);
        }
    }
}

// As a template parameter, the conversion function is known at compile time and can be inlined
// into the timing loop.
template <void (*Convert)(const Picture&, Picture&)>
void RunPlain(benchmark::State& state, const Picture& source, std::uint32_t destBytes) {
    Picture dest(destBytes);
    for (auto _ : state) {
        Convert(source, dest);
        // DoNotOptimize and ClobberMemory keep the compiler from discarding the stores to dest,
        // which are never read.
        benchmark::DoNotOptimize(dest.bytes.data());
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Codecs_ArgbToXrgb(benchmark::State& s) { RunCodecs(s, Argb(), D3DFMT_A8R8G8B8, 4, D3DFMT_X8R8G8B8, false); }
void BM_Plain_ArgbToXrgb(benchmark::State& s) { RunPlain<PlainArgbToXrgb>(s, Argb(), 4); }
void BM_Codecs_ArgbTo565Dither(benchmark::State& s) { RunCodecs(s, Argb(), D3DFMT_A8R8G8B8, 2, D3DFMT_R5G6B5, true); }
void BM_Plain_ArgbTo565Dither(benchmark::State& s) { RunPlain<PlainArgbTo565Dithered>(s, Argb(), 2); }
void BM_Codecs_ArgbToFloat(benchmark::State& s) {
    RunCodecs(s, Argb(), D3DFMT_A8R8G8B8, 16, D3DFMT_A32B32G32R32F, false);
}
void BM_Plain_ArgbToFloat(benchmark::State& s) { RunPlain<PlainArgbToFloat>(s, Argb(), 16); }
void BM_Codecs_HalfToArgb(benchmark::State& s) {
    RunCodecs(s, HalfRgba(), D3DFMT_A16B16G16R16F, 4, D3DFMT_A8R8G8B8, false);
}
void BM_Plain_HalfToArgb(benchmark::State& s) { RunPlain<PlainHalfToArgb>(s, HalfRgba(), 4); }

// Each pair runs back to back so that both sides see the same machine state.
BENCHMARK(BM_Plain_ArgbToXrgb)->Unit(benchmark::kMillisecond);
// Each plain run is registered just before its codec twin, and Google Benchmark runs them in
// registration order.
BENCHMARK(BM_Codecs_ArgbToXrgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_ArgbTo565Dither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Codecs_ArgbTo565Dither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_ArgbToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Codecs_ArgbToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_HalfToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Codecs_HalfToArgb)->Unit(benchmark::kMillisecond);

// Keeps the processor time per iteration of every run for the ratios (the
// machine may be shared; both sides run on one thread).

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The reporter records each run under its name. Since no run has arguments, names such as
    // BM_Plain_ArgbToXrgb can be looked up exactly.
    qv::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char* conversions[][2] = {{"ArgbToXrgb", "A8R8G8B8 -> X8R8G8B8"},
                                    {"ArgbTo565Dither", "A8R8G8B8 -> R5G6B5, dithered"},
                                    {"ArgbToFloat", "A8R8G8B8 -> A32B32G32R32F"},
                                    {"HalfToArgb", "A16B16G16R16F -> A8R8G8B8"}};
    for (const auto& [key, label] : conversions) {
        const qv::bench::RunFigures* plain = reporter.Find(std::string("BM_Plain_") + key);
        const qv::bench::RunFigures* codecs = reporter.Find(std::string("BM_Codecs_") + key);
        // A pair is skipped if either run was filtered out or the codec time is not positive,
        // which also avoids dividing by zero. Both sides convert the same megapixels, so the time
        // ratio equals the throughput ratio.
        if (plain == nullptr || codecs == nullptr || codecs->cpu <= 0) continue;
        // Throughput ratio = plain time / codec time.
        std::printf("%-32s codecs / plain loop throughput: %.2f (goal: at least 1.0)\n", label,
                    plain->cpu / codecs->cpu);
    }
    return 0;
}

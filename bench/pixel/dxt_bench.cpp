// DXT coding of a 2048 x 2048 photo-like picture against peers in the same
// process: encoding an A8R8G8B8 picture into DXT1 and DXT5 blocks through the
// region transfer (our codecs) against stb_dxt's stb_compress_dxt_block in its
// normal mode with the 4 x 4 gathering included, and decoding the DXT1 blocks
// into A8R8G8B8 against libsquish's DecompressImage. At the end it prints the
// time ratios (ours / peer, goal at most 1.0) and the PSNR of both encoders on
// the picture's RGB, both decoded by libsquish. Every side runs on one thread
// (Debian's libsquish would otherwise spread DecompressImage over OpenMP
// threads).
#include <benchmark/benchmark.h>

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <time.h>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "bench_photo.h"
#include "pixel/pixel_codec.h"
#include "surface/region_blit.h"
#include "quorvane/surface/surface_loading.h"

namespace {

using qv::bench::kSize;
using qv::bench::ThePhoto;
// Blocks per side: each DXT block covers 4 x 4 pixels, so 2048 pixels make 512 blocks.
constexpr std::uint32_t kBlocks = kSize / 4;

// Bytes per block: 8 for DXT1, and 16 for anything else, which here means DXT5. A DXT1 picture
// takes 512 x 512 x 8 = 2,097,152 bytes; a DXT5 picture takes twice that.
std::uint32_t BlockBytes(D3DFORMAT format) { return format == D3DFMT_DXT1 ? 8 : 16; }

// ---- ours: the region transfer of a surface load, without the lock ----

bool OursEncode(D3DFORMAT format, std::vector<std::uint8_t>& blocks, const std::vector<std::uint32_t>& picture) {
    // The whole picture as one A8R8G8B8 region: 2048 x 2048 pixels, 8192 bytes per row, one slice
    // (z from 0 to 1).
    qv::PixelRegion source;
    source.bits = const_cast<std::uint32_t*>(picture.data());
    source.format = D3DFMT_A8R8G8B8;
    source.rowPitch = kSize * 4;
    source.extent = source.box = qv::PixelBox{0, 0, kSize, kSize, 0, 1};
    qv::PixelRegion dest;
    dest.bits = blocks.data();
    dest.format = format;
    // For a block format, the row pitch is the bytes of one row of blocks (512 x 8 = 4096 for
    // DXT1), while extent and box stay in pixels.
    dest.rowPitch = kBlocks * BlockBytes(format);
    dest.extent = dest.box = qv::PixelBox{0, 0, kSize, kSize, 0, 1};
    // A fresh blit object is made on every call, so any setup it does falls inside the timing. A
    // negative result counts as failure.
    qv::RegionBlit blit;
    return blit.Blit(&dest, &source, qv::FilterNone) >= 0;
}

// The reverse transfer: DXT1 blocks at 4096 bytes per block row into A8R8G8B8 words at 8192 bytes
// per row.
bool OursDecode(const std::vector<std::uint8_t>& blocks, std::vector<std::uint32_t>& argb) {
    qv::PixelRegion source;
    source.bits = const_cast<std::uint8_t*>(blocks.data());
    source.format = D3DFMT_DXT1;
    source.rowPitch = kBlocks * 8;
    source.extent = source.box = qv::PixelBox{0, 0, kSize, kSize, 0, 1};
    qv::PixelRegion dest;
    dest.bits = argb.data();
    dest.format = D3DFMT_A8R8G8B8;
    dest.rowPitch = kSize * 4;
    dest.extent = dest.box = qv::PixelBox{0, 0, kSize, kSize, 0, 1};
    qv::RegionBlit blit;
    return blit.Blit(&dest, &source, qv::FilterNone) >= 0;
}

// ---- the peers ----

void StbEncode(D3DFORMAT format, std::vector<std::uint8_t>& blocks, const std::vector<std::uint32_t>& picture) {
    const std::uint32_t* argb = picture.data();
    // The stb_dxt alpha flag: 1 makes 16-byte blocks that carry an alpha block, and 0 makes 8-byte
    // DXT1 blocks.
    const int alpha = format == D3DFMT_DXT5 ? 1 : 0;
    const std::uint32_t bytes = BlockBytes(format);
    std::uint8_t* out = blocks.data();
    // Blocks are written row by row, left to right, with out stepping one block at a time. This is
    // the same layout the row pitch gives our encoder.
    for (std::uint32_t by = 0; by < kBlocks; ++by) {
        for (std::uint32_t bx = 0; bx < kBlocks; ++bx, out += bytes) {
            std::uint8_t rgba[64];
            for (std::uint32_t i = 0; i < 16; ++i) {
                // Pixel i of the block sits i / 4 rows down and i % 4 columns across. For example,
                // i = 6 reads row by * 4 + 1, column bx * 4 + 2.
                const std::uint32_t v = argb[std::size_t{by * 4 + i / 4} * kSize + bx * 4 + i % 4];
                // Each A8R8G8B8 word is split into the R, G, B, A byte order stb_dxt takes; this
                // gathering is part of the peer's timed work.
                rgba[4 * i] = static_cast<std::uint8_t>(v >> 16);
                rgba[4 * i + 1] = static_cast<std::uint8_t>(v >> 8);
                rgba[4 * i + 2] = static_cast<std::uint8_t>(v);
                rgba[4 * i + 3] = static_cast<std::uint8_t>(v >> 24);
            }
            stb_compress_dxt_block(out, rgba, alpha, STB_DXT_NORMAL);
        }
    }
}

void SquishDecode(const std::vector<std::uint8_t>& blocks, std::vector<std::uint8_t>& rgba) {
    // libsquish writes four bytes per pixel in R, G, B, A order, so rgba must hold 2048 x 2048 x 4
    // bytes.
    squish::DecompressImage(rgba.data(), kSize, kSize, blocks.data(), squish::kDxt1);
}

// PSNR over R, G, B of blocks decoded by libsquish against the photo.
double Psnr(const std::vector<std::uint8_t>& blocks, D3DFORMAT format) {
    std::vector<std::uint8_t> rgba(std::size_t{kSize} * kSize * 4);
    squish::DecompressImage(rgba.data(), kSize, kSize, blocks.data(),
                            format == D3DFMT_DXT1 ? squish::kDxt1 : squish::kDxt5);
    double sum = 0;
    const std::uint32_t* argb = ThePhoto().argb.data();
    for (std::size_t i = 0; i < std::size_t{kSize} * kSize; ++i) {
        // The reference is always the opaque picture, even for DXT5; the alpha byte at rgba[4 * i
        // + 3] is never compared here.
        const int want[3] = {static_cast<int>((argb[i] >> 16) & 0xFF), static_cast<int>((argb[i] >> 8) & 0xFF),
                             static_cast<int>(argb[i] & 0xFF)};
        for (int c = 0; c < 3; ++c) sum += std::pow(rgba[4 * i + c] - want[c], 2);
    }
    // The mean of the squared errors over three channels of 4,194,304 pixels. An MSE of 6.5 gives
    // 10 log10(65025 / 6.5), about 40.0 dB. Identical pixels give an MSE of 0 and an infinite
    // result.
    const double mse = sum / (3.0 * kSize * kSize);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// PSNR of the alpha channel alone (DXT5).
double AlphaPsnr(const std::vector<std::uint8_t>& blocks, const std::vector<std::uint32_t>& picture) {
    std::vector<std::uint8_t> rgba(std::size_t{kSize} * kSize * 4);
    squish::DecompressImage(rgba.data(), kSize, kSize, blocks.data(), squish::kDxt5);
    double sum = 0;
    const std::uint32_t* argb = picture.data();
    for (std::size_t i = 0; i < std::size_t{kSize} * kSize; ++i)
        sum += std::pow(rgba[4 * i + 3] - static_cast<int>(argb[i] >> 24), 2);
    // Alpha alone: one channel per pixel, so the mean divides by the pixel count only.
    return 10.0 * std::log10(255.0 * 255.0 / (sum / (double{kSize} * kSize)));
}

void Encode(benchmark::State& state, D3DFORMAT format, bool ours) {
    // Builds the shared picture before the timed loop, so its construction is never counted.
    ThePhoto();
    std::vector<std::uint8_t> blocks(std::size_t{kBlocks} * kBlocks * BlockBytes(format));
    for (auto _ : state) {
        if (ours) {
            if (!OursEncode(format, blocks, ThePhoto().argb)) state.SkipWithError("transfer failed");
        } else {
            StbEncode(format, blocks, ThePhoto().argb);
        }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    // An iteration-invariant rate multiplies 4.194304 megapixels by the iterations and divides by
    // the time, giving megapixels per second.
    state.counters["MP/s"] =
        benchmark::Counter(double{kSize} * kSize / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Our DXT1 encoding of the photo, used as the input of both decoders; the transfer's result is not
// checked.
std::vector<std::uint8_t> Dxt1Blocks() {
    std::vector<std::uint8_t> blocks(std::size_t{kBlocks} * kBlocks * 8);
    OursEncode(D3DFMT_DXT1, blocks, ThePhoto().argb);
    return blocks;
}

void Decode(benchmark::State& state, bool ours) {
    // Static, so the blocks are encoded once and shared by both decode benchmarks and all their
    // repetitions.
    static const std::vector<std::uint8_t> blocks = Dxt1Blocks();
    std::vector<std::uint32_t> argb(std::size_t{kSize} * kSize);
    std::vector<std::uint8_t> rgba(std::size_t{kSize} * kSize * 4);
    for (auto _ : state) {
        // Each side writes its own layout: ours writes A8R8G8B8 words and libsquish writes RGBA
        // bytes. Both buffers are allocated before the loop.
        if (ours) {
            if (!OursDecode(blocks, argb)) state.SkipWithError("transfer failed");
            benchmark::DoNotOptimize(argb.data());
        } else {
            SquishDecode(blocks, rgba);
            benchmark::DoNotOptimize(rgba.data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(double{kSize} * kSize / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Plain functions wrap the shared bodies, because BENCHMARK registers functions that take only the
// state.
void BM_Stb_EncodeDxt1(benchmark::State& s) { Encode(s, D3DFMT_DXT1, false); }
void BM_Ours_EncodeDxt1(benchmark::State& s) { Encode(s, D3DFMT_DXT1, true); }
void BM_Stb_EncodeDxt5(benchmark::State& s) { Encode(s, D3DFMT_DXT5, false); }
void BM_Ours_EncodeDxt5(benchmark::State& s) { Encode(s, D3DFMT_DXT5, true); }
void BM_Squish_DecodeDxt1(benchmark::State& s) { Decode(s, false); }
void BM_Ours_DecodeDxt1(benchmark::State& s) { Decode(s, true); }

// Peer and ours back to back, repeated, so both see the same machine state;
// the ratio takes the fastest repetition of each (the machine may be shared).
BENCHMARK(BM_Stb_EncodeDxt1)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Ours_EncodeDxt1)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Stb_EncodeDxt5)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Ours_EncodeDxt5)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Squish_DecodeDxt1)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Ours_DecodeDxt1)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Records the smallest adjusted processor time per function name across repetitions, then prints
// as usual. Aggregate rows and failed runs are skipped.
class MinimumReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            const double t = run.GetAdjustedCPUTime();
            auto it = times.find(name);
            if (it == times.end() || t < it->second) times[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Times are in the benchmark's unit, milliseconds for every benchmark here, so the ratios in
    // main need no conversion.
    std::map<std::string, double> times;
};

}  // namespace

// Processor time of this thread, in seconds.
double ThreadSeconds() {
    // CLOCK_THREAD_CPUTIME_ID counts only the time this thread actually ran, so time spent waiting
    // for the processor is left out.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Ours and the peer in alternating rounds; the fastest round of each counts,
// which is what a shared machine lets through at its quietest.
template <typename Ours, typename Peer>
double InterleavedRatio(int rounds, Ours ours, Peer peer) {
    // Both start far above any real time, so the first round sets both minima.
    double bestOurs = 1e30, bestPeer = 1e30;
    for (int round = 0; round < rounds; ++round) {
        // Within a round, ours always runs first and then the peer, each timed on its own.
        double start = ThreadSeconds();
        ours();
        bestOurs = std::min(bestOurs, ThreadSeconds() - start);
        start = ThreadSeconds();
        peer();
        bestPeer = std::min(bestPeer, ThreadSeconds() - start);
    }
    std::printf("  fastest round: ours %.1f ms, peer %.1f ms\n", bestOurs * 1e3, bestPeer * 1e3);
    // A result below 1.0 means our fastest round beat the peer's.
    return bestOurs / bestPeer;
}

int main(int argc, char** argv) {
    // libsquish may be built with OpenMP; the peers run on one thread, as we do.
    if (auto setThreads = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        setThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Keeps the fastest repetition of each benchmark while printing the usual console output.
    MinimumReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Each entry names our benchmark, then the peer's, then the printed label.
    const char* pairs[][3] = {{"BM_Ours_EncodeDxt1", "BM_Stb_EncodeDxt1", "DXT1 encode, ours / stb_dxt"},
                              {"BM_Ours_EncodeDxt5", "BM_Stb_EncodeDxt5", "DXT5 encode, ours / stb_dxt"},
                              {"BM_Ours_DecodeDxt1", "BM_Squish_DecodeDxt1", "DXT1 decode, ours / libsquish"}};
    std::printf("Fastest repetition of each benchmark above:\n");
    for (const auto& [ours, peer, label] : pairs) {
        const auto o = reporter.times.find(ours), p = reporter.times.find(peer);
        // A pair is skipped when a side did not run, for example under a filter, or when the
        // peer's time is zero.
        if (o == reporter.times.end() || p == reporter.times.end() || p->second <= 0) continue;
        std::printf("%-32s time ratio: %.2f (goal: at most 1.0)\n", label, o->second / p->second);
    }

    // The same ratios from interleaved rounds, less exposed to other load.
    std::printf("Interleaved rounds, fastest of each:\n");
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
        // Separate output buffers, so each encoder writes only its own blocks.
        std::vector<std::uint8_t> ours(std::size_t{kBlocks} * kBlocks * BlockBytes(format)), stb(ours.size());
        // 15 rounds per encoder, while decode below runs 41; each round encodes the whole picture
        // once per side.
        const double ratio = InterleavedRatio(
            15, [&] { OursEncode(format, ours, ThePhoto().argb); }, [&] { StbEncode(format, stb, ThePhoto().argb); });
        std::printf("%s encode, ours / stb_dxt      time ratio: %.2f (goal: at most 1.0)\n",
                    format == D3DFMT_DXT1 ? "DXT1" : "DXT5", ratio);
    }
    {
        const std::vector<std::uint8_t> blocks = Dxt1Blocks();
        std::vector<std::uint32_t> argb(std::size_t{kSize} * kSize);
        std::vector<std::uint8_t> rgba(argb.size() * 4);
        const double ratio =
            InterleavedRatio(41, [&] { OursDecode(blocks, argb); }, [&] { SquishDecode(blocks, rgba); });
        std::printf("DXT1 decode, ours / libsquish    time ratio: %.2f (goal: at most 1.0)\n", ratio);
    }
    // An untimed quality pass: one more encode per side gives the blocks for the checksum and the
    // PSNR.
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
        std::vector<std::uint8_t> ours(std::size_t{kBlocks} * kBlocks * BlockBytes(format)), stb(ours.size());
        OursEncode(format, ours, ThePhoto().argb);
        StbEncode(format, stb, ThePhoto().argb);
        // A checksum of our blocks: builds for other instruction sets must
        // print the same.
        std::uint64_t hash = 14695981039346656037ull;
        // Each byte is XORed in and the state is then multiplied, wrapping modulo 2^64, so a
        // change in any byte almost surely changes the printed value.
        for (std::uint8_t byte : ours) hash = (hash ^ byte) * 1099511628211ull;
        std::printf("%s blocks checksum: %016llx\n", format == D3DFMT_DXT1 ? "DXT1" : "DXT5",
                    static_cast<unsigned long long>(hash));
        // Both encodings are decoded by libsquish, so only the encoders differ in this comparison.
        const double po = Psnr(ours, format), ps = Psnr(stb, format);
        std::printf("%s RGB PSNR: ours %.2f dB, stb_dxt %.2f dB (difference %.2f dB)\n",
                    format == D3DFMT_DXT1 ? "DXT1" : "DXT5", po, ps, po - ps);
        if (format == D3DFMT_DXT5) {
            // Only DXT5 stores alpha. Both encoders run again on the soft-alpha picture, whose RGB
            // matches the opaque one, and only its alpha channel is scored.
            OursEncode(format, ours, ThePhoto().softAlpha);
            StbEncode(format, stb, ThePhoto().softAlpha);
            std::printf("DXT5 alpha PSNR with soft alpha shapes: ours %.2f dB, stb_dxt %.2f dB\n",
                        AlphaPsnr(ours, ThePhoto().softAlpha), AlphaPsnr(stb, ThePhoto().softAlpha));
        }
    }
    return 0;
}

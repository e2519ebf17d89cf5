// The transfer of a 2048 x 2048 picture between two blocks of memory, for the
// everyday format pairs: the integer fast path, the float path it replaces
// (same codecs, rows of FloatPixels), and a plain copy of the destination's
// bytes, the floor that memory speed sets. Interleaved rounds, the fastest
// of each kept; printed at the end as fast / float and fast / copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "pixel/pixel_codec.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/platform/win_types_global.h"
#include "quorvane/surface/surface_loading.h"
#include "surface/region_blit.h"

namespace {

constexpr std::uint32_t kSize = 2048;
constexpr int kRounds = 7;

struct Pair {
    const char* name;
    D3DFORMAT source;
    D3DFORMAT destination;
};

const Pair kPairs[] = {
    {"R8G8B8->A8R8G8B8", D3DFMT_R8G8B8, D3DFMT_A8R8G8B8},
    {"X8R8G8B8->A8R8G8B8", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
    {"A8R8G8B8->X8R8G8B8", D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8},
    {"A8R8G8B8->R5G6B5", D3DFMT_A8R8G8B8, D3DFMT_R5G6B5},
    {"L8->X8R8G8B8", D3DFMT_L8, D3DFMT_X8R8G8B8},
    {"P8->A8R8G8B8", D3DFMT_P8, D3DFMT_A8R8G8B8},
    {"A1R5G5B5->A8R8G8B8", D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8},
    {"A16B16G16R16->A8R8G8B8", D3DFMT_A16B16G16R16, D3DFMT_A8R8G8B8},
    {"A32B32G32R32F->X8R8G8B8", D3DFMT_A32B32G32R32F, D3DFMT_X8R8G8B8},
};

std::uint32_t BytesPerPixel(D3DFORMAT format) { return qv::LookUpPixelFormat(format).bitsPerPixel / 8; }

qv::PixelRegion Region(std::vector<std::uint8_t>& memory, D3DFORMAT format) {
    qv::PixelRegion region;
    region.bits = memory.data();
    region.format = format;
    region.rowPitch = kSize * BytesPerPixel(format);
    region.extent = region.box = qv::PixelBox{0, 0, kSize, kSize, 0, 1};
    return region;
}

double Seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Row {
    const char* name;
    double fast, slow, copy;
};

std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

void BM_Transfer(benchmark::State& state, const Pair* pair) {
    // The source is filled from a generator seeded with 5, so every pair and every run converts
    // the same data.
    std::vector<std::uint8_t> source(std::size_t{kSize} * kSize * BytesPerPixel(pair->source));
    std::mt19937 random(5);
    // Float sources get one float per four bytes in [-0.1, 1.1), so some channels fall outside
    // 0..1; every other format takes raw random bytes, which for P8 are indices into the palette
    // below.
    if (pair->source == D3DFMT_A32B32G32R32F) {
        std::uniform_real_distribution<float> spread(-0.1f, 1.1f);
        for (std::size_t i = 0; i + 4 <= source.size(); i += 4) {
            const float v = spread(random);
            std::memcpy(&source[i], &v, 4);
        }
    } else {
        for (auto& b : source) b = static_cast<std::uint8_t>(random());
    }
    // Its 256 entries cover every 8-bit index, and it is set on the source region of both paths
    // whatever the format.
    std::vector<PALETTEENTRY> palette(256);
    for (auto& e : palette) e = {BYTE(random()), BYTE(random()), BYTE(random()), BYTE(random())};
    std::vector<std::uint8_t> destination(std::size_t{kSize} * kSize * BytesPerPixel(pair->destination));
    std::vector<std::uint8_t> copy(destination.size());

    // The fast path is what the transfer takes; the float path is run on its
    // own through the same pair of codecs.
    auto fast = [&] {
        qv::PixelRegion from = Region(source, pair->source);
        from.palette = palette.data();
        qv::PixelRegion to = Region(destination, pair->destination);
        qv::RegionBlit blit;
        // A fresh RegionBlit with no codecs set, so Blit chooses the path itself.
        return blit.Blit(&to, &from, qv::FilterNone) == S_OK;
    };
    auto slow = [&] {
        qv::PixelRegion from = Region(source, pair->source);
        from.palette = palette.data();
        qv::PixelRegion to = Region(destination, pair->destination);
        qv::RegionBlit blit;
        // Here the codecs are made and linked by hand, so BlitConvert runs the float path. The &&
        // chain stops at a null codec before LinkSource is reached.
        blit.sourceCodec = qv::CreatePixelCodec(from);
        blit.destCodec = qv::CreatePixelCodec(to);
        return blit.sourceCodec && blit.destCodec &&
               qv::LinkSource(blit.destCodec.get(), blit.sourceCodec.get()) == S_OK && blit.BlitConvert() == S_OK;
    };
    // Copies the destination's bytes into a buffer of the same size, giving the memory-speed
    // floor; DoNotOptimize keeps the memcpy from being dropped.
    auto plain = [&] {
        std::memcpy(copy.data(), destination.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        return true;
    };
    // Starting at 1e30 lets the first measured time replace it through std::min.
    Row row{pair->name, 1e30, 1e30, 1e30};
    // main registers each benchmark with Iterations(1), so this body runs once and kRounds
    // supplies the repetition.
    for (auto _ : state) {
        // Each round times fast, then float, then copy, so all three see similar machine
        // conditions.
        for (int round = 0; round < kRounds; ++round) {
            double t = Seconds();
            // SkipWithError does not leave the loop; the round goes on and its time is still kept.
            if (!fast()) state.SkipWithError("transfer failed");
            row.fast = std::min(row.fast, Seconds() - t);
            t = Seconds();
            if (!slow()) state.SkipWithError("float path failed");
            row.slow = std::min(row.slow, Seconds() - t);
            t = Seconds();
            plain();
            row.copy = std::min(row.copy, Seconds() - t);
        }
    }
    // Counters are the fastest round in milliseconds, for example 0.0042 s gives 4.2.
    state.counters["fast_ms"] = row.fast * 1e3;
    state.counters["float_ms"] = row.slow * 1e3;
    state.counters["copy_ms"] = row.copy * 1e3;
    // Rows() is a function-local static, so the rows of every pair are still there when main
    // prints after the runs.
    Rows().push_back(row);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The address of each kPairs entry is passed on; the array is static, so it outlives the runs.
    for (const Pair& pair : kPairs) {
        benchmark::RegisterBenchmark((std::string("Transfer/") + pair.name).c_str(), BM_Transfer, &pair)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n2048 x 2048 transfer, fastest of %d interleaved rounds\n", kRounds);
    std::printf("%-26s %9s %9s %9s %12s %12s\n", "pair", "fast ms", "float ms", "copy ms", "fast/float", "fast/copy");
    // The ratios fall below 1 when the fast path wins: fast 4 ms and float 20 ms print 0.200; fast
    // 4 ms and copy 2 ms print 2.000.
    for (const Row& r : Rows())
        std::printf("%-26s %9.2f %9.2f %9.2f %12.3f %12.3f\n", r.name, r.fast * 1e3, r.slow * 1e3, r.copy * 1e3,
                    r.fast / r.slow, r.fast / r.copy);
    return 0;
}

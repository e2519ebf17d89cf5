// How long the readers take to answer the hostile fixtures (tiny files whose
// headers claim huge pictures), and stb_image on the same bytes in the same
// process where it refuses them cheaply too. stb_image is not run on the
// files it would decode into gigabytes (the 16384 x 16384 JPEGs, the
// 28000 x 28000 PNG): on a shared machine that is no measurement worth its
// cost. Ratios (stb_image time / our time) are printed at the end. Peak
// memory is measured by the reader tests (HostileInput), in forked children.
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/recording_reporter.h"
#include "quorvane/image/decoded_image.h"
#include "platform/test_hooks.h"
#include "quorvane/platform/win_types_global.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& File(const std::string& name) {
    static std::map<std::string, Bytes> files;
    auto found = files.find(name);
    if (found != files.end()) return found->second;
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/readers/hostile/" + name, std::ios::binary);
    return files[name] = Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Ours(benchmark::State& state, const std::string& name) {
    const Bytes& file = File(name);
    if (file.empty()) {
        state.SkipWithError("missing fixture");
        return;
    }
    for (auto _ : state) {
        qv::DecodedImage image;
        const HRESULT hr = qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, true);
        benchmark::DoNotOptimize(hr);
    }
    qv::testing::TakeDebugOutput();  // one refusal line an iteration, kept out of the report
}

void Stb(benchmark::State& state, const std::string& name) {
    const Bytes& file = File(name);
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        void* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

// Our time and stb_image's for every file, in microseconds.
void PrintRatios(const qv::bench::RecordingReporter& reporter) {
    std::printf("\nTime to answer each file: ours, stb_image, stb_image / ours (above 1: we are faster)\n");
    for (const auto& [name, figures] : reporter.figures()) {
        if (name.rfind("Ours/", 0) != 0) continue;
        const std::string file = name.substr(5);
        const double ours = figures.real;
        const qv::bench::RunFigures* stb = reporter.Find("Stb/" + file);
        if (stb == nullptr) {
            std::printf("  %-40s ours %10.1f us, stb_image not run\n", file.c_str(), ours);
            continue;
        }
        std::printf("  %-40s ours %10.1f us, stb_image %10.1f us, %8.2fx\n", file.c_str(), ours, stb->real,
                    stb->real / ours);
    }
}

}  // namespace

int main(int argc, char** argv) {
    struct Entry {
        const char* file;
        bool stb;
    } entries[] = {
        {"rle8_30000.bmp", true},
        {"rle4_30000.dib", true},
        {"rle8_65532x65535.bmp", true},
        {"hdr_one_long_scanline.hdr", true},
        {"hdr_16383.hdr", true},
        {"jpeg_16384_cut_scan.jpg", false},
        {"jpeg_16384_cut_scan_progressive.jpg", false},
        {"jpeg_no_scan_data.jpg", true},
        {"png_28000_grey1_trns.png", false},
    };
    for (const Entry& e : entries) {
        File(e.file);  // read before timing
        benchmark::RegisterBenchmark((std::string("Ours/") + e.file).c_str(), Ours, std::string(e.file))
            ->Unit(benchmark::kMicrosecond);
        if (e.stb)
            benchmark::RegisterBenchmark((std::string("Stb/") + e.file).c_str(), Stb, std::string(e.file))
                ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    qv::testing::CaptureDebugOutput(true);
    qv::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}

// BC6H encoding of high-dynamic-range pictures at each block quality,
// against the first one-mode encoder (mode 00011, end points at the
// channels' extremes) and, on a sample of blocks, the exhaustive search of
// every mode, shape and end point walk, all in one run.
//
// Pictures: the .hdr files of bench/data/make-hdr-set.sh (photo crops lifted
// by an exposure ramp, skies with a sun of 5e4), from the folder given as
// the first argument, else $QV_HDR_SET, else ~/.cache/quorvane/hdr-set.
// Without any, two pictures are made here (the photo-like picture of the
// other block benchmarks lifted the same way, and a sky with a sun) and the
// table says so.
//
// Error: the RMSE of log2(value + 0.001) over R, G and B of every pixel, the
// blocks decoded by our decoder (the unsigned form: the pictures hold no
// negatives). Time: the processor time of this thread encoding every block
// of the picture, one thread. The sample: QV_BC6H_SAMPLE blocks (default
// 256) spread evenly over each picture, where every level is set against
// the exhaustive search on the same blocks.
//
// QV_BC6H_CROP=N keeps the middle N x N pixels of each picture, for quicker
// runs.
//
// Google Benchmark times each level on the first picture's first 4096
// blocks; the table follows, with the worst ratios over the set and the
// goals they are held to.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_photo.h"
#include "pixel/bc6h_blocks.h"
#include "pixel/bc6h_encoder.h"
#include "pixel/bc_blocks.h"
#include "pixel/pixel_codec.h"
#include "quorvane/image/decoded_image.h"

namespace qv::bench {
namespace {

using detail::Bc6hSearch;


struct Picture {
    std::string name;
    bool lifted = false;  // a photo lifted into high dynamic range
    std::uint32_t width = 0, height = 0;
    std::vector<FloatPixel> pixels;
};

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool LoadHdr(const std::string& path, Picture& out) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedImage image;
    if (bytes.empty() || FAILED(DecodeImageFile(&image, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                                nullptr, true)) ||
        image.format != D3DFMT_A32B32G32R32F)
        return false;
    out.width = image.width / 4 * 4;
    out.height = image.height / 4 * 4;
    out.pixels.resize(std::size_t{out.width} * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::memcpy(&out.pixels[std::size_t{y} * out.width], static_cast<const std::uint8_t*>(image.pixels) + std::size_t{y} * image.rowPitch,
                    std::size_t{out.width} * sizeof(FloatPixel));
    return true;
}

// The photo-like picture lifted by the ramp make-hdr-set.sh uses, and a sky
// with a sun: for a run without the set.
std::vector<Picture> MadePictures() {
    std::vector<Picture> pictures(2);
    const Photo& photo = ThePhoto();
    const auto linear = [](std::uint32_t v) {
        const float s = static_cast<float>(v & 255) / 255.0f;
        return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
    };
    pictures[0].name = "made: photo-like, lifted";
    pictures[0].lifted = true;
    pictures[1].name = "made: sky with a sun";
    for (Picture& p : pictures) {
        p.width = p.height = kSize;
        p.pixels.resize(std::size_t{kSize} * kSize);
    }
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const std::size_t i = std::size_t{y} * kSize + x;
            const float gain = std::exp2(16.0f * static_cast<float>(x + y) / static_cast<float>(2 * kSize - 2) - 6.0f);
            const std::uint32_t argb = photo.argb[i];
            pictures[0].pixels[i] = {linear(argb >> 16) * gain, linear(argb >> 8) * gain, linear(argb) * gain, 1.0f};
            const float up = std::max(0.0f, 1.0f - static_cast<float>(y) / (0.78f * kSize));
            const float dx = static_cast<float>(x) - 1270.0f, dy = static_cast<float>(y) - 370.0f;
            const float d2 = dx * dx + dy * dy;
            const float sun = (d2 < 324.0f ? 5.0e4f : 0.0f) + 400.0f / (1.0f + d2 / 2916.0f);
            const std::uint32_t grain = photo.argb[i] & 255;
            pictures[1].pixels[i] = up > 0.0f ? FloatPixel{1.6f - 1.35f * up + sun, 1.5f - 0.95f * up + 0.9f * sun,
                                                           1.3f + 0.3f * up + 0.8f * sun, 1.0f}
                                              : FloatPixel{0.02f + 0.0004f * static_cast<float>(grain),
                                                           0.016f + 0.0003f * static_cast<float>(grain), 0.012f, 1.0f};
        }
    return pictures;
}

std::vector<Picture> LoadSet(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hdr") == 0) names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<Picture> pictures;
    for (const std::string& name : names) {
        Picture p;
        p.name = name.substr(0, name.size() - 4);
        p.lifted = name.rfind("hdr-", 0) == 0;
        if (LoadHdr(dir + "/" + name, p)) {
            pictures.push_back(std::move(p));
        } else {
            std::printf("%s: not read, left out\n", name.c_str());
        }
    }
    return pictures;
}

// The middle `size` x `size` pixels (all of a smaller picture).
void Crop(Picture& p, std::uint32_t size) {
    const std::uint32_t w = std::min(size, p.width), h = std::min(size, p.height);
    const std::uint32_t x0 = (p.width - w) / 2 / 4 * 4, y0 = (p.height - h) / 2 / 4 * 4;
    std::vector<FloatPixel> kept(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(&kept[std::size_t{y} * w], &p.pixels[std::size_t{y0 + y} * p.width + x0], w * sizeof(FloatPixel));
    p.pixels = std::move(kept);
    p.width = w;
    p.height = h;
}

void GatherBlock(const Picture& p, std::size_t block, FloatPixel* out) {
    const std::size_t columns = p.width / 4;
    const std::size_t bx = block % columns * 4, by = block / columns * 4;
    for (std::size_t row = 0; row < 4; ++row)
        std::memcpy(out + 4 * row, &p.pixels[(by + row) * p.width + bx], 4 * sizeof(FloatPixel));
}

// An encoder under measure: the first one-mode encoder or a search.
struct Coder {
    const char* name;
    bool oneMode;
    Bc6hSearch search;

    void Encode(std::uint8_t* block, const FloatPixel* px) const {
        if (oneMode) {
            detail::EncodeBc6hOneMode(block, px, false);
        } else {
            detail::EncodeBc6h(block, px, false, search);
        }
    }
};

// The sum over a block's R, G, B of squared differences of log2(v + 0.001),
// the source taken as the unsigned encoder sees it (no negatives, at most
// the largest half).
double LogSquares(const FloatPixel* source, const std::uint8_t* block) {
    FloatPixel back[16];
    detail::DecodeBc6hBlock(back, block);
    double sum = 0;
    const auto lg = [](float v) {
        const double x = std::clamp(static_cast<double>(v == v ? v : 0.0f), 0.0, 65504.0);
        return std::log2(x + 0.001);
    };
    for (int i = 0; i < 16; ++i) {
        const double d[3] = {lg(source[i].r) - lg(back[i].r), lg(source[i].g) - lg(back[i].g),
                             lg(source[i].b) - lg(back[i].b)};
        sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    return sum;
}

struct Measure {
    double rmse = 0, seconds = 0, sampleRmse = 0;
};

Measure MeasureWhole(const Picture& p, const Coder& coder) {
    const std::size_t blocks = std::size_t{p.width / 4} * (p.height / 4);
    std::vector<std::uint8_t> out(blocks * 16);
    std::vector<FloatPixel> gathered(blocks * 16);
    for (std::size_t b = 0; b < blocks; ++b) GatherBlock(p, b, &gathered[b * 16]);
    Measure m;
    const double start = ThreadSeconds();
    for (std::size_t b = 0; b < blocks; ++b) coder.Encode(&out[b * 16], &gathered[b * 16]);
    m.seconds = ThreadSeconds() - start;
    double sum = 0;
    for (std::size_t b = 0; b < blocks; ++b) sum += LogSquares(&gathered[b * 16], &out[b * 16]);
    m.rmse = std::sqrt(sum / (3.0 * 16.0 * static_cast<double>(blocks)));
    return m;
}

double MeasureSample(const Picture& p, const Coder& coder, std::size_t sample) {
    const std::size_t blocks = std::size_t{p.width / 4} * (p.height / 4);
    const std::size_t count = std::min(sample, blocks);
    double sum = 0;
    FloatPixel px[16];
    std::uint8_t block[16];
    for (std::size_t k = 0; k < count; ++k) {
        GatherBlock(p, k * blocks / count, px);
        coder.Encode(block, px);
        sum += LogSquares(px, block);
    }
    return std::sqrt(sum / (3.0 * 16.0 * static_cast<double>(count)));
}

// QV_BC6H_TRY="shapes,two-subset modes,one-subset modes,refits,walked,nudges,passes"
// measures that search in the place of best, for tuning the levels.
std::vector<Coder> Coders() {
    std::vector<Coder> coders = {
        {"one-mode", true, {}},
        {"fast", false, detail::Bc6hSearchFor(BlockQuality::Fast)},
        {"normal", false, detail::Bc6hSearchFor(BlockQuality::Normal)},
        {"best", false, detail::Bc6hSearchFor(BlockQuality::Best)},
        {"exhaustive", false, detail::Bc6hExhaustiveSearch()},
    };
    unsigned v[7];
    if (const char* t = std::getenv("QV_BC6H_TRY");
        t != nullptr && std::sscanf(t, "%u,%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) == 7) {
        Bc6hSearch& s = coders[3].search;
        coders[3].name = "tried";
        s.shapes = static_cast<std::uint8_t>(v[0]);
        s.twoSubsetModes = static_cast<std::uint8_t>(v[1]);
        s.oneSubsetModes = static_cast<std::uint8_t>(v[2]);
        s.refits = static_cast<std::uint8_t>(v[3]);
        s.walkedCandidates = static_cast<std::uint8_t>(v[4]);
        s.nudges = static_cast<std::uint8_t>(v[5]);
        s.walkPasses = static_cast<std::uint8_t>(v[6]);
    }
    return coders;
}

void RunTable(const std::vector<Picture>& pictures, bool made) {
    const char* env = std::getenv("QV_BC6H_SAMPLE");
    const std::size_t sample = env != nullptr && std::atoi(env) > 0 ? static_cast<std::size_t>(std::atoi(env)) : 256;
    const std::vector<Coder> coders = Coders();
    std::printf("\nBC6H (unsigned) on %zu pictures%s: log2 RMSE (ratio to one-mode), processor seconds of one "
                "thread (ratio); sample of %zu blocks: RMSE against the exhaustive search\n",
                pictures.size(), made ? " made here (no .hdr set found)" : "", sample);
    std::printf("%-22s %-18s %-30s %-30s %-30s | %-9s %-7s %-7s %-7s\n", "picture", "one-mode", "fast", "normal",
                "best", "sample:exh", "fast", "normal", "best");
    double worst[7] = {0, 0, 0, 0, 0, 0, 0};  // fast err, fast time, normal err, normal err lifted, normal time, normal/exh, best/exh
    double worstBestTime = 0, worstFastVsExh = 0;
    for (const Picture& p : pictures) {
        Measure m[4];
        for (int c = 0; c < 4; ++c) m[c] = MeasureWhole(p, coders[static_cast<std::size_t>(c)]);
        double s[5];
        for (int c = 0; c < 5; ++c) s[c] = MeasureSample(p, coders[static_cast<std::size_t>(c)], sample);
        const auto cell = [&](int c) {
            static char text[4][64];
            std::snprintf(text[c], sizeof text[c], "%.4f (%.3f) %6.2f s (%5.2f)", m[c].rmse, m[c].rmse / m[0].rmse,
                          m[c].seconds, m[c].seconds / m[0].seconds);
            return text[c];
        };
        std::printf("%-22s %.4f %6.2f s    %-30s %-30s %-30s | %.4f    %.3f   %.3f   %.3f\n", p.name.c_str(),
                    m[0].rmse, m[0].seconds, cell(1), cell(2), cell(3), s[4], s[1] / s[4], s[2] / s[4], s[3] / s[4]);
        std::fflush(stdout);
        worst[0] = std::max(worst[0], m[1].rmse / m[0].rmse);
        worst[1] = std::max(worst[1], m[1].seconds / m[0].seconds);
        worst[2] = std::max(worst[2], m[2].rmse / m[0].rmse);
        if (p.lifted) worst[3] = std::max(worst[3], m[2].rmse / m[0].rmse);
        worst[4] = std::max(worst[4], m[2].seconds / m[0].seconds);
        worst[5] = std::max(worst[5], s[2] / s[4]);
        worst[6] = std::max(worst[6], s[3] / s[4]);
        worstBestTime = std::max(worstBestTime, m[3].seconds / m[0].seconds);
        worstFastVsExh = std::max(worstFastVsExh, s[1] / s[4]);
    }
    std::printf("\nworst over the set (goal):\n");
    std::printf("  fast   error / one-mode   %.3f (<= 1)     time / one-mode %6.2f (<= 2)\n", worst[0], worst[1]);
    std::printf("  normal error / one-mode   %.3f (<= 1; lifted photos %.3f, <= 0.95)   time / one-mode %6.2f (<= 20)\n",
                worst[2], worst[3], worst[4]);
    std::printf("  best   time / one-mode  %6.2f\n", worstBestTime);
    std::printf("  sample error / exhaustive: fast %.3f, normal %.3f (<= 1.10), best %.3f (<= 1.03)\n", worstFastVsExh,
                worst[5], worst[6]);
}

std::vector<Picture>& ThePictures() {
    static std::vector<Picture> pictures;
    return pictures;
}

void BM_Bc6hEncode(benchmark::State& state, Coder coder) {
    const Picture& p = ThePictures().front();
    const std::size_t blocks = std::min<std::size_t>(4096, std::size_t{p.width / 4} * (p.height / 4));
    std::vector<FloatPixel> gathered(blocks * 16);
    for (std::size_t b = 0; b < blocks; ++b) GatherBlock(p, b, &gathered[b * 16]);
    std::uint8_t block[16];
    for (auto _ : state) {
        for (std::size_t b = 0; b < blocks; ++b) {
            coder.Encode(block, &gathered[b * 16]);
            benchmark::DoNotOptimize(block);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(blocks));
}

}  // namespace
}  // namespace qv::bench

int main(int argc, char** argv) {
    using namespace qv::bench;
    benchmark::Initialize(&argc, argv);
    std::string dir;
    if (argc > 1) {
        dir = argv[1];
    } else if (const char* set = std::getenv("QV_HDR_SET")) {
        dir = set;
    } else if (const char* home = std::getenv("HOME")) {
        dir = std::string(home) + "/.cache/quorvane/hdr-set";
    }
    std::vector<Picture>& pictures = ThePictures();
    pictures = LoadSet(dir);
    const bool made = pictures.empty();
    if (made) {
        std::printf("no .hdr files in '%s' (bash bench/data/make-hdr-set.sh makes them): using pictures made here\n",
                    dir.c_str());
        pictures = MadePictures();
    }
    if (const char* crop = std::getenv("QV_BC6H_CROP"); crop != nullptr && std::atoi(crop) >= 4)
        for (Picture& p : pictures) Crop(p, static_cast<std::uint32_t>(std::atoi(crop)) / 4 * 4);
    for (const Coder& coder : Coders())
        if (std::strcmp(coder.name, "exhaustive") != 0)
            benchmark::RegisterBenchmark((std::string("BC6H/") + coder.name).c_str(), BM_Bc6hEncode, coder)
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RunTable(pictures, made);
    return 0;
}

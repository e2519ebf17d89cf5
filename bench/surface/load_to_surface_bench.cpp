// What a user waits for: file bytes in memory to a ready 2048 x 2048 surface.
// A synthetic photo-like picture is saved by ImageMagick as PNG (RGB and RGBA), JPEG
// (quality 90, 4:2:0), 24-bit BMP, 32-bit RLE TGA, Radiance HDR and binary
// PPM; each file is loaded with LoadSurfaceFromFileInMemory (filter 1) into an
// A8R8G8B8 and an X8R8G8B8 scratch surface, against stb_image decoding the
// same bytes to RGBA and, for PNG and JPEG, against libpng / libjpeg-turbo
// decoding them straight into BGRX (BGRA) rows of a buffer of their own.
//
// The contenders run in blocks of three of one at a time, the blocks
// interleaved over several rounds: a run leaves the allocator in a state
// that changes the next run of another library, so like is compared with
// like. Each side keeps its fastest run (wall-clock and processor time); the
// ratios are printed in a table at the end with the goals beside them, and
// with the path the load took: the reader writing straight into the surface
// ("direct") or a decoded record transferred into it ("record").
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <stb/stb_image.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/png_peer.h"
#include "image/readers.h"
#include "quorvane/platform/d3d9.h"
#include "quorvane/platform/win_types_global.h"
#include "quorvane/surface/surface_loading.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kSize = 2048;
constexpr int kRounds = 5;
constexpr int kBlock = 3;

// ---- the files ----

// A photo-like picture: a sky gradient, rolling hills, hard-edged shapes,
// smooth texture and a little grain. RGB, top row first.
Bytes PhotoLikePicture() {
    Bytes rgb(std::size_t{kSize} * kSize * 3);
    std::uint32_t seed = 2024;
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const double u = x / double(kSize), v = y / double(kSize);
            const double horizon = 0.45 + 0.08 * std::sin(u * 9.0) + 0.03 * std::sin(u * 31.0 + 1.0);
            double r, g, b;
            if (v < horizon) {
                r = 90 + 120 * v;
                g = 140 + 90 * v;
                b = 230 - 40 * v;
                const double cloud = std::sin(u * 17.0 + std::sin(v * 23.0)) * std::sin(v * 29.0 - u * 5.0);
                if (cloud > 0.55) r = g = b = 235 + 15 * (cloud - 0.55);
            } else {
                const double texture = 18 * std::sin(u * 140.0 + std::sin(v * 90.0) * 2.0) * std::cos(v * 110.0);
                r = 70 + 60 * (v - horizon) + texture;
                g = 110 + 40 * std::sin(u * 6.0 + v * 4.0) + texture;
                b = 40 + 20 * v + texture * 0.5;
            }
            const double dx = u - 0.7, dy = v - 0.62;
            if (dx * dx + dy * dy < 0.01) r = 200, g = 40, b = 35;  // a red disc
            if (u > 0.12 && u < 0.3 && v > 0.55 && v < 0.8) r = 180 - 60 * v, g = 170 - 50 * v, b = 150;  // a wall
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 29) - 4;
            std::uint8_t* p = &rgb[(std::size_t{y} * kSize + x) * 3];
            const double channels[3] = {r, g, b};
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(channels[c]) + grain, 0, 255));
        }
    }
    return rgb;
}

Bytes ReadWhole(const std::string& path) {
    Bytes bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[1 << 16];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

struct TestFile {
    const char* label;
    const char* options;  // ImageMagick options and output prefix before the file name
    const char* extension;
    bool reference;       // PNG and JPEG: also timed against their decoding library alone
    double stbGoal;       // the largest ratio to stb_image allowed
    double referenceGoal; // ... and to the decoding library alone (0: none)
    Bytes bytes;
};

// Saves the picture as a PPM and lets ImageMagick's convert write each file;
// the files are read into memory and the folder removed again.
bool MakeFiles(std::vector<TestFile>* files) {
    std::string folder = (std::filesystem::temp_directory_path() / "qv-load-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return false;
    const std::string picture = folder + "/picture.ppm";
    {
        const Bytes rgb = PhotoLikePicture();
        std::FILE* f = std::fopen(picture.c_str(), "wb");
        if (f == nullptr) return false;
        std::fprintf(f, "P6\n%u %u\n255\n", kSize, kSize);
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
    }
    bool ok = true;
    for (TestFile& file : *files) {
        const std::string out = folder + "/" + file.label + "." + file.extension;
        const std::string command = "convert '" + picture + "' " + file.options + "'" + out + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ImageMagick could not write %s\n", file.label);
            ok = false;
        }
        file.bytes = ReadWhole(out);
    }
    std::filesystem::remove_all(folder);
    return ok;
}

// ---- the contenders ----

struct JpegErrors {
    jpeg_error_mgr manager;
};

// libjpeg-turbo alone: four-byte rows straight into the output, as many rows
// a call as it gives.
bool DecodeJpegToBgrx(const Bytes& file, Bytes* out, bool alpha) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = alpha ? JCS_EXT_BGRA : JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const std::size_t pitch = std::size_t{info.output_width} * 4;
    out->resize(pitch * info.output_height);
    JSAMPROW rows[16];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION wanted = std::min<JDIMENSION>(16, info.output_height - first);
        for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = out->data() + (first + i) * pitch;
        jpeg_read_scanlines(&info, rows, wanted);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}


bool DecodeWithStb(const Bytes& file) {
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 4);
    if (pixels == nullptr) return false;
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
    return true;
}

// Which path a load of `file` into a surface of `format` takes: whether its
// reader writes the rows straight into the destination ("direct") or
// decodes a record that is then transferred ("record").
class ProbeSink final : public qv::RowSink {
public:
    explicit ProbeSink(D3DFORMAT format) : format_(format) {}
    qv::DestinationRows Open(std::uint32_t width, std::uint32_t height, const D3DFORMAT* formats,
                             std::size_t count) override {
        if (std::find(formats, formats + count, format_) == formats + count) return {};
        rows_.resize(std::size_t{width} * height * 4);
        return {rows_.data(), width * 4, format_};
    }
    void Written() override { written = true; }
    bool written = false;

private:
    D3DFORMAT format_;
    Bytes rows_;
};

const char* LoadPath(const TestFile& file, D3DFORMAT format) {
    ProbeSink sink(format);
    qv::DecodedImage image;
    if (FAILED(qv::DecodeImageFileToRows(&image, file.bytes.data(), static_cast<std::uint32_t>(file.bytes.size()),
                                         nullptr, &sink)))
        return "failed";
    return sink.written ? "direct" : "record";
}

// ---- timing ----

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Best {
    double wall = 1e30;
    double cpu = 1e30;
    void Keep(double w, double c) {
        wall = std::min(wall, w);
        cpu = std::min(cpu, c);
    }
};

struct Result {
    std::string file;
    const char* surface;
    Best ours, stb, reference;
    bool hasReference = false;
    double stbGoal = 1.0;
    double referenceGoal = 0.0;
    const char* path = "";
    double preCheck = 0.0;  // JPEG: the fastest whole-stream check of the file, in seconds
};

std::vector<Result>& Results() {
    static std::vector<Result> results;
    return results;
}

struct Device {
    IDirect3DDevice9* device = nullptr;
    Device() { qv::CreateHeadlessDevice(&device); }
    ~Device() {
        if (device != nullptr) device->Release();
    }
};

void BM_LoadToSurface(benchmark::State& state, const TestFile* file, D3DFORMAT format, const char* formatName) {
    static Device device;
    IDirect3DSurface9* surface = nullptr;
    if (device.device == nullptr ||
        FAILED(device.device->CreateOffscreenPlainSurface(kSize, kSize, format, D3DPOOL_SCRATCH, &surface, nullptr))) {
        state.SkipWithError("no NULLREF device or surface");
        return;
    }
    Result result{file->label, formatName, {}, {}, {}, file->reference, file->stbGoal, file->referenceGoal,
                  LoadPath(*file, format)};
    state.counters["direct"] = std::strcmp(result.path, "direct") == 0 ? 1 : 0;
    Bytes bgrx;
    std::vector<png_bytep> rows;
    const bool alpha = format == D3DFMT_A8R8G8B8;
    const bool isPng = std::strcmp(file->extension, "png") == 0;

    const std::function<bool()> ours = [&] {
        return SUCCEEDED(qv::LoadSurfaceFromFileInMemory(surface, nullptr, nullptr, file->bytes.data(),
                                                         static_cast<UINT>(file->bytes.size()), nullptr,
                                                         qv::FilterNone, 0, nullptr));
    };
    const std::function<bool()> stb = [&] { return DecodeWithStb(file->bytes); };
    const std::function<bool()> reference = [&] {
        return isPng ? qv::bench::DecodePngToBgrx(file->bytes, &bgrx, &rows)
                     : DecodeJpegToBgrx(file->bytes, &bgrx, alpha);
    };
    auto block = [&](const std::function<bool()>& run, Best* best) {
        for (int i = 0; i < kBlock; ++i) {
            const double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
            if (!run()) return false;
            best->Keep(Seconds(CLOCK_MONOTONIC) - wall, Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu);
        }
        return true;
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            if (!block(ours, &result.ours)) state.SkipWithError("LoadSurfaceFromFileInMemory failed");
            if (!block(stb, &result.stb)) state.SkipWithError("stb_image failed");
            if (file->reference && !block(reference, &result.reference)) state.SkipWithError("reference failed");
        }
    }
    surface->Release();
    state.counters["ours_ms"] = result.ours.wall * 1e3;
    state.counters["stb_ms"] = result.stb.wall * 1e3;
    state.counters["ours/stb"] = result.ours.wall / result.stb.wall;
    if (file->reference) {
        state.counters["ref_ms"] = result.reference.wall * 1e3;
        state.counters["ours/ref"] = result.ours.wall / result.reference.wall;
    }
    // The check that lets a JPEG stream go straight into the surface, part
    // of every JPEG load above; timed alone to show its share.
    if (std::strcmp(file->extension, "jpg") == 0) {
        Best check;
        for (int i = 0; i < kRounds * kBlock; ++i) {
            const double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
            benchmark::DoNotOptimize(
                qv::JpegStreamLooksWhole(file->bytes.data(), static_cast<std::uint32_t>(file->bytes.size())));
            check.Keep(Seconds(CLOCK_MONOTONIC) - wall, Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu);
        }
        result.preCheck = check.wall;
    }
    Results().push_back(result);
}

void PrintTable() {
    std::printf("\nFile bytes in memory to a ready 2048 x 2048 surface, fastest of %d runs a side "
                "(blocks of %d, interleaved); wall-clock (processor time in brackets)\n",
                kRounds * kBlock, kBlock);
    std::printf("%-10s %-9s %-7s %9s %9s %9s  %-24s %-24s\n", "file", "surface", "path", "ours ms", "stb ms",
                "ref ms", "ours/stb (goal)", "ours/ref (goal)");
    for (const Result& r : Results()) {
        char reference[64] = "-", refTime[32] = "-";
        if (r.hasReference) {
            std::snprintf(refTime, sizeof refTime, "%.2f", r.reference.wall * 1e3);
            std::snprintf(reference, sizeof reference, "%.3f (%.3f) <= %.2f", r.ours.wall / r.reference.wall,
                          r.ours.cpu / r.reference.cpu, r.referenceGoal);
        }
        std::printf("%-10s %-9s %-7s %9.2f %9.2f %9s  %.3f (%.3f) <= %.2f     %s\n", r.file.c_str(), r.surface,
                    r.path, r.ours.wall * 1e3, r.stb.wall * 1e3, refTime, r.ours.wall / r.stb.wall, r.ours.cpu / r.stb.cpu,
                    r.stbGoal, reference);
        if (r.preCheck > 0.0)
            std::printf("%-10s %-9s   whole-stream pre-check %.3f ms (%.1f %% of the load)\n", "", "",
                        r.preCheck * 1e3, 100.0 * r.preCheck / r.ours.wall);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    static std::vector<TestFile> files = {
        {"png", "PNG24:", "png", true, 0.60, 0.65, {}},
        {"png_rgba", "-alpha set PNG32:", "png", true, 0.60, 0.65, {}},
        {"jpeg", "-quality 90 -sampling-factor 2x2 ", "jpg", true, 1.00, 1.00, {}},
        {"bmp24", "-type TrueColor BMP3:", "bmp", false, 1.00, 0.0, {}},
        {"tga32_rle", "-alpha set -compress RLE ", "tga", false, 1.00, 0.0, {}},
        {"hdr_rle", "", "hdr", false, 1.00, 0.0, {}},
        {"ppm", "", "ppm", false, 0.90, 0.0, {}},
    };
    if (!MakeFiles(&files)) std::fprintf(stderr, "some files are missing; is ImageMagick installed?\n");

    const struct {
        D3DFORMAT format;
        const char* name;
    } surfaces[] = {{D3DFMT_A8R8G8B8, "A8R8G8B8"}, {D3DFMT_X8R8G8B8, "X8R8G8B8"}};
    for (const TestFile& file : files) {
        if (file.bytes.empty()) continue;
        for (const auto& s : surfaces) {
            benchmark::RegisterBenchmark((std::string("LoadToSurface/") + file.label + "/" + s.name).c_str(),
                                         BM_LoadToSurface, &file, s.format, s.name)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}

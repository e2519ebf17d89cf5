// Decode only: 2048 x 2048 files through our readers alone and through
// stb_image on the same bytes, in one process; the ratios (stb_image time /
// our time, above 1 when we are faster) are printed at the end. This is not
// what a user waits for: files that stay in the file image leave all their
// pixel work to the transfer into a surface, which is timed, against the same
// peers, by qv_load_to_surface_bench. stb_image is asked for four channels
// so both sides produce pictures of the same size. Files that stay in the
// file image (top-down BMP and TGA, DDS) are decoded by us without copying a
// single pixel, which the benchmark checks.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/recording_reporter.h"
#include "image/readers.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/platform/win_types_global.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kSize = 2048;

// A picture with smooth areas, edges and some noise: runs for the run-length
// encoders, detail for the JPEG encoder. RGBA, top row first.
const Bytes& Picture() {
    // Built once on first call and shared by every encoder below, so all files describe the same
    // picture.
    static const Bytes picture = [] {
        Bytes rgba(static_cast<std::size_t>(kSize) * kSize * 4);
        std::uint32_t seed = 12345;
        for (std::uint32_t y = 0; y < kSize; ++y) {
            for (std::uint32_t x = 0; x < kSize; ++x) {
                std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kSize + x) * 4];
                // The picture is cut into 64 x 64 tiles, and a tile is flat when its tile column
                // plus tile row is a multiple of 3; for example tiles (0,0) and (2,1) are flat,
                // tile (1,0) is not.
                const bool flat = ((x / 64) + (y / 64)) % 3 == 0;
                // The generator advances for every pixel, flat ones too, so each pixel's noise
                // depends only on its position and the picture is the same on every run.
                seed = seed * 1664525u + 1013904223u;
                // The top four bits of the seed give noise from 0 to 15.
                const std::uint8_t noise = flat ? 0 : static_cast<std::uint8_t>(seed >> 28);
                // x / 8 climbs from 0 to 255 across a row; with noise added the sum can pass 255
                // and the cast wraps it, which adds sharp edges.
                p[0] = static_cast<std::uint8_t>(flat ? 200 : (x / 8 + noise));
                p[1] = static_cast<std::uint8_t>(flat ? 40 : (y / 8 + noise));
                p[2] = static_cast<std::uint8_t>(flat ? 90 : ((x + y) / 16 + noise));
                // Non-flat tiles get alpha from 128 to 255, repeating every 128 columns.
                p[3] = static_cast<std::uint8_t>(flat ? 255 : 128 + (x % 128));
            }
        }
        return rgba;
    }();
    return picture;
}

void Put8(Bytes& b, std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
// Values are written low byte first (little-endian), as BMP, TGA and DDS headers store them.
void Put16(Bytes& b, std::uint32_t v) { Put8(b, v); Put8(b, v >> 8); }
void Put32(Bytes& b, std::uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }

Bytes Bmp24(bool topDown) {
    // Rows are padded to a multiple of four bytes; 2048 pixels of 3 bytes are 6144, already a
    // multiple, so padding is zero and the file is 54 + 6144 * 2048 = 12,582,966 bytes.
    const std::uint32_t stride = (kSize * 3 + 3) & ~3u;
    Bytes b;
    b.reserve(54 + static_cast<std::size_t>(stride) * kSize);
    Put8(b, 'B');
    Put8(b, 'M');
    Put32(b, 54 + stride * kSize);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, kSize);
    // A top-down BMP stores a negative height; -2048 is written as its 32-bit two's complement.
    Put32(b, topDown ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(kSize)) : kSize);
    Put16(b, 1);
    Put16(b, 24);
    // The remaining six fields of the 40-byte info header are zero, ending it at offset 54, where
    // the pixels begin.
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    const Bytes& p = Picture();
    for (std::uint32_t row = 0; row < kSize; ++row) {
        // A bottom-up file stores the picture's last row first.
        const std::uint32_t y = topDown ? row : kSize - 1 - row;
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const std::uint8_t* s = &p[(static_cast<std::size_t>(y) * kSize + x) * 4];
            // Each pixel is written blue, green, red.
            Put8(b, s[2]);
            Put8(b, s[1]);
            Put8(b, s[0]);
        }
        b.resize(b.size() + (stride - kSize * 3), 0);
    }
    return b;
}

Bytes TgaHeader(std::uint8_t type, std::uint8_t descriptor) {
    Bytes b;
    // Five bytes per pixel covers four-byte pixels plus packet headers, even for the run-length
    // file.
    b.reserve(static_cast<std::size_t>(kSize) * kSize * 5);
    // Of the first twelve bytes only the image type is nonzero: no ID field, no colour map, origin
    // zero.
    for (std::uint8_t v : {0, 0, int(type), 0, 0, 0, 0, 0, 0, 0, 0, 0}) b.push_back(v);
    Put16(b, kSize);
    Put16(b, kSize);
    b.push_back(32);
    b.push_back(descriptor);
    return b;
}

void PutBgra(Bytes& b, const std::uint8_t* s) {
    Put8(b, s[2]);
    Put8(b, s[1]);
    Put8(b, s[0]);
    Put8(b, s[3]);
}

Bytes Tga32Rle() {
    Bytes b = TgaHeader(10, 8);  // bottom-up, 8 alpha bits
    const Bytes& p = Picture();
    for (std::uint32_t row = 0; row < kSize; ++row) {
        const std::uint8_t* line = &p[static_cast<std::size_t>(kSize - 1 - row) * kSize * 4];
        std::uint32_t x = 0;
        while (x < kSize) {
            std::uint32_t run = 1;
            while (x + run < kSize && run < 128 && std::memcmp(line + 4 * x, line + 4 * (x + run), 4) == 0) ++run;
            if (run > 1) {
                b.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
                PutBgra(b, line + 4 * x);
                x += run;
                continue;
            }
            // A raw packet grows while the next pixel does not start a pair of equal pixels, and a
            // row's last pixel always joins it; for pixels A B B, the run at A is 1, the raw
            // packet stops before the pair (header 0, then A), and B B becomes run packet 0x81.
            std::uint32_t raw = 1;
            while (x + raw < kSize && raw < 128 &&
                   (x + raw + 1 >= kSize || std::memcmp(line + 4 * (x + raw), line + 4 * (x + raw + 1), 4) != 0))
                ++raw;
            b.push_back(static_cast<std::uint8_t>(raw - 1));
            for (std::uint32_t i = 0; i < raw; ++i) PutBgra(b, line + 4 * (x + i));
            x += raw;
        }
    }
    return b;
}

Bytes Tga32TopDownRaw() {
    // 0x28 combines 8 alpha bits with the top-left origin bit, so the pixels are written in
    // Picture's own order with no flipping.
    Bytes b = TgaHeader(2, 0x28);
    const Bytes& p = Picture();
    for (std::size_t i = 0; i < p.size(); i += 4) PutBgra(b, &p[i]);
    return b;
}

Bytes Ppm() {
    // Binary P6 header with maximum 255; the pixel loop drops alpha, three bytes per pixel.
    const std::string head = "P6\n" + std::to_string(kSize) + " " + std::to_string(kSize) + "\n255\n";
    Bytes b(head.begin(), head.end());
    const Bytes& p = Picture();
    b.reserve(b.size() + p.size());
    for (std::size_t i = 0; i < p.size(); i += 4) {
        Put8(b, p[i]);
        Put8(b, p[i + 1]);
        Put8(b, p[i + 2]);
    }
    return b;
}

// Run-length scanlines as Radiance writes them.
Bytes HdrRle() {
    // -Y then +X means rows from top to bottom and pixels from left to right, Picture's own order.
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(kSize) + " +X " +
                             std::to_string(kSize) + "\n";
    Bytes b(head.begin(), head.end());
    const Bytes& p = Picture();
    std::vector<std::uint8_t> component(kSize);
    for (std::uint32_t y = 0; y < kSize; ++y) {
        // Each scanline opens with 2, 2, then the width as high byte and low byte, and each of the
        // four components follows as its own run-length stream.
        Put8(b, 2);
        Put8(b, 2);
        Put8(b, kSize >> 8);
        Put8(b, kSize & 0xFF);
        for (int c = 0; c < 4; ++c) {
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const std::uint8_t* s = &p[(static_cast<std::size_t>(y) * kSize + x) * 4];
                // Mantissas 128 + value / 2 lie in 128..255, and the exponent byte is 130 for
                // every pixel, so each row's fourth stream is all runs: 2048 = 16 * 127 + 16 gives
                // 17 run packets, 34 bytes.
                component[x] = c < 3 ? static_cast<std::uint8_t>(128 + s[c] / 2) : 130;
            }
            std::uint32_t x = 0;
            while (x < kSize) {
                std::uint32_t run = 1;
                while (x + run < kSize && run < 127 && component[x + run] == component[x]) ++run;
                // Runs shorter than four go out as literals; a run's count byte is 128 + run,
                // below 256 because run stops at 127.
                if (run >= 4) {
                    b.push_back(static_cast<std::uint8_t>(128 + run));
                    b.push_back(component[x]);
                    x += run;
                    continue;
                }
                // A literal grows until four equal bytes start ahead of it or it reaches 128
                // bytes, so the next pass opens that stretch as a run packet.
                std::uint32_t literal = 0;
                while (x + literal < kSize && literal < 128) {
                    std::uint32_t ahead = 1;
                    while (x + literal + ahead < kSize && ahead < 4 &&
                           component[x + literal + ahead] == component[x + literal])
                        ++ahead;
                    if (ahead >= 4) break;
                    ++literal;
                }
                b.push_back(static_cast<std::uint8_t>(literal));
                b.insert(b.end(), component.begin() + x, component.begin() + x + literal);
                x += literal;
            }
        }
    }
    return b;
}

Bytes JpegBaseline() {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates the output buffer; it is copied into b and released with free at the
    // end.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = kSize;
    info.image_height = kSize;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 90, and TRUE restricts the quantisation tables to baseline values.
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    const Bytes& p = Picture();
    std::vector<std::uint8_t> row(kSize * 3);
    while (info.next_scanline < kSize) {
        const std::uint8_t* s = &p[static_cast<std::size_t>(info.next_scanline) * kSize * 4];
        // The encoder takes three-channel rows, so alpha is dropped from each pixel.
        for (std::uint32_t x = 0; x < kSize; ++x) std::memcpy(&row[x * 3], s + 4 * x, 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes b(out, out + outSize);
    std::free(out);
    return b;
}

Bytes DdsDxt1Mips() {
    Bytes b;
    b.reserve(128 + static_cast<std::size_t>(kSize) * kSize);
    for (char c : {'D', 'D', 'S', ' '}) Put8(b, static_cast<std::uint8_t>(c));
    // 124 is the header size that follows the four-byte magic.
    Put32(b, 124);
    Put32(b, 0xA1007);
    Put32(b, kSize);
    Put32(b, kSize);
    Put32(b, 0);
    Put32(b, 0);
    // 12 mipmap levels, one for each size from 2048 down to 1.
    Put32(b, 12);
    // Zeros up to offset 76, where the 32-byte pixel format starts.
    b.resize(76, 0);
    Put32(b, 32);
    Put32(b, 4);
    for (char c : {'D', 'X', 'T', '1'}) Put8(b, static_cast<std::uint8_t>(c));
    b.resize(128, 0);
    std::size_t bytes = 0;
    // Each level rounds up to whole 4 x 4 blocks of 8 bytes: 2048 gives 512 * 512 * 8 = 2,097,152
    // bytes, sizes 4, 2 and 1 take one block each, and all twelve levels total 2,796,216 bytes.
    for (std::uint32_t s = kSize; s >= 1; s /= 2) bytes += static_cast<std::size_t>((s + 3) / 4) * ((s + 3) / 4) * 8;
    // The block data is one repeated byte; the reader only needs the bytes to be present.
    b.resize(128 + bytes, 0x55);
    return b;
}

std::map<std::string, Bytes>& Files() {
    // A function-local static, so the cache exists before any benchmark runs; std::map keeps
    // references to its entries valid across later inserts, which Ours and Stb rely on while they
    // hold one.
    static std::map<std::string, Bytes> files;
    return files;
}

const Bytes& File(const std::string& name) {
    auto& files = Files();
    auto it = files.find(name);
    if (it != files.end()) return it->second;
    Bytes b;
    // A name not listed below is stored with empty bytes.
    if (name == "bmp24") b = Bmp24(false);
    else if (name == "bmp24_topdown") b = Bmp24(true);
    else if (name == "tga32_rle") b = Tga32Rle();
    else if (name == "tga32_topdown") b = Tga32TopDownRaw();
    else if (name == "ppm_binary") b = Ppm();
    else if (name == "hdr_rle") b = HdrRle();
    else if (name == "jpeg_baseline") b = JpegBaseline();
    else if (name == "dds_dxt1_mips") b = DdsDxt1Mips();
    return files.emplace(name, std::move(b)).first->second;
}

using Reader = HRESULT (*)(qv::DecodedImage*, const std::uint8_t*, std::uint32_t);

// With inPlace, the decoded pixels must point into the file's own bytes and must not be owned by
// the image; either failure stops the benchmark with an error.
void Ours(benchmark::State& state, const char* name, Reader reader, bool inPlace) {
    const Bytes& file = File(name);
    for (auto _ : state) {
        qv::DecodedImage image;
        image.decodePixels = true;
        if (FAILED(reader(&image, file.data(), static_cast<std::uint32_t>(file.size())))) {
            state.SkipWithError("our reader refused the file");
            return;
        }
        const auto* pixels = static_cast<const std::uint8_t*>(image.pixels);
        // Pointer bounds checked against the file buffer: any address in [data, data + size)
        // counts as inside.
        const bool inFile = pixels >= file.data() && pixels < file.data() + file.size();
        if (inPlace && (!inFile || image.ownsPixels)) {
            state.SkipWithError("pixels were copied");
            return;
        }
        benchmark::DoNotOptimize(image.pixels);
    }
    // File size in MiB (1 << 20 bytes).
    state.counters["file_MB"] = static_cast<double>(file.size()) / (1 << 20);
    // Reached only when every iteration passed the in-place check, since a failure returns before
    // this line.
    if (inPlace) state.counters["copied_bytes"] = 0;
}

// floats selects stb_image's float loader, used for the HDR file; both loaders are asked for four
// channels.
void Stb(benchmark::State& state, const char* name, bool floats) {
    const Bytes& file = File(name);
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        void* pixels = floats ? static_cast<void*>(stbi_loadf_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 4))
                              : static_cast<void*>(stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 4));
        if (pixels == nullptr) {
            // A null result stops the benchmark with stb_image's own reason.
            state.SkipWithError(stbi_failure_reason());
            return;
        }
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

// Collects each benchmark's time per iteration and prints stb/ours at the end,
// by processor time (what the decoding costs, whatever else runs on the
// machine) and by wall-clock time.
// stb_image's time over ours for every file both read.
void PrintRatios(const qv::bench::RecordingReporter& reporter) {
    std::printf("\nDecode only, not file to surface (see qv_load_to_surface_bench): stb_image time / our time "
                "(above 1: we are faster), processor time, then wall-clock\n");
    for (const auto& [name, ours] : reporter.figures()) {
        if (name.rfind("DecodeOnly/Ours/", 0) != 0) continue;
        // 16 is the length of "DecodeOnly/Ours/", leaving the file name used to find the matching
        // stb_image run.
        const std::string file = name.substr(16);
        const qv::bench::RunFigures* stb = reporter.Find("DecodeOnly/Stb/" + file);
        if (stb == nullptr) {
            std::printf("  %-16s ours %.4f ms, stb_image has no reader for it\n", file.c_str(), ours.cpu);
            continue;
        }
        // The first ratio uses processor time, the last uses wall-clock time, each as stb_image
        // over ours.
        std::printf("  %-16s %10.2fx (ours %8.4f ms, stb_image %8.3f ms)   wall-clock %10.2fx\n", file.c_str(),
                    stb->cpu / ours.cpu, ours.cpu, stb->cpu, stb->real / ours.real);
    }
}

}  // namespace

int main(int argc, char** argv) {
    struct Entry {
        const char* name;
        Reader reader;
        bool inPlace;
        bool stb;
        bool floats;
    } entries[] = {
        {"bmp24", qv::ReadBmpImage, false, true, false},
        {"bmp24_topdown", qv::ReadBmpImage, true, true, false},
        {"tga32_rle", qv::ReadTgaImage, false, true, false},
        {"tga32_topdown", qv::ReadTgaImage, true, true, false},
        {"hdr_rle", qv::ReadHdrImage, false, true, true},
        {"ppm_binary", qv::ReadPpmImage, false, true, false},
        {"jpeg_baseline", qv::ReadJpegImage, false, true, false},
        {"dds_dxt1_mips", qv::ReadDdsImage, true, false, false},
    };
    for (const Entry& e : entries) {
        File(e.name);  // made before timing
        // e.name points to a string literal, so it stays valid as long as the registered benchmark
        // does.
        benchmark::RegisterBenchmark((std::string("DecodeOnly/Ours/") + e.name).c_str(), Ours, e.name, e.reader, e.inPlace)
            ->Unit(benchmark::kMillisecond);
        if (e.stb)
            benchmark::RegisterBenchmark((std::string("DecodeOnly/Stb/") + e.name).c_str(), Stb, e.name, e.floats)
                ->Unit(benchmark::kMillisecond);
    }
    // Registration comes before Initialize, so command-line filters apply to every registered
    // benchmark.
    benchmark::Initialize(&argc, argv);
    qv::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}

// The PNG reader against the libpng-based reader it replaced (the oracle,
// built into this test only): on a matrix of files that libpng writes here
// (every colour type and bit depth, interlaced or not, sizes from 1 x 1,
// palettes with and without tRNS, colour keys, gAMA, sRGB and sBIT chunks,
// one filter type at a time, image data split over many IDAT chunks), on the
// fixtures other tools wrote, and on every one of them cut at each chunk
// boundary and with each chunk's CRC broken, both must give the same record
// and the same bytes, or refuse for the same cause.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "image/load_error_internal.h"
#include "image/readers.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/image/load_error.h"

namespace qv {

// Runs the PNG reader ReadPngImage and an oracle built on libpng, ReadPngImageWithLibpng, on the
// same bytes and requires the same outcome: on failure the same HRESULT and load error cause, on
// success the same format, size, pitch, pixels and palette. WritePng makes test files from a
// PictureKind through libpng with an in-memory write callback, and Chunk and its helpers build
// extra chunks with correct CRCs to splice in. ExpectSameOnDamagedCopies makes truncated and
// CRC-broken copies at the offsets ChunkStarts finds. Each check stops at the first difference, so
// one fault does not flood the log.
HRESULT ReadPngImageWithLibpng(DecodedImage* image, const std::uint8_t* data, std::uint32_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, which the fixture test rejects with
// ASSERT_FALSE.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds what one reader call produced, copied out of the record so that two runs can be compared
// field by field; after a failure only result and cause are set.
struct Outcome {
    HRESULT result = E_FAIL;
    LoadErrorCause cause = LoadErrorCause::None;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::uint32_t width = 0, height = 0, rowPitch = 0;
    Bytes pixels;
    Bytes palette;
};

using Reader = HRESULT (*)(DecodedImage*, const std::uint8_t*, std::uint32_t);

// Clears the load error and opens a PNG reader scope before the call, then closes the scope, so
// GetLastLoadError reports the cause from this call only.
Outcome Run(Reader reader, const Bytes& file, bool decodePixels) {
    Outcome out;
    DecodedImage image;
    // With decodePixels false only the header fields are read; pixels then stay null and
    // Outcome.pixels stays empty.
    image.decodePixels = decodePixels;
    ClearLoadError();
    BeginReader(ImageFileFormat::Png);
    out.result = reader(&image, file.data(), static_cast<std::uint32_t>(file.size()));
    EndReader();
    out.cause = GetLastLoadError().cause;
    // On failure only the result and the cause are compared, so the other fields keep their
    // defaults.
    if (FAILED(out.result)) return out;
    out.format = image.format;
    out.width = image.width;
    out.height = image.height;
    out.rowPitch = image.rowPitch;
    if (image.pixels != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(image.pixels);
        // Copies rowPitch * height bytes, so the bytes of any pitch padding are compared too.
        out.pixels.assign(p, p + std::size_t{image.rowPitch} * image.height);
    }
    if (image.palette != nullptr) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(image.palette);
        // The palette is copied as 256 entries whatever the file's palette size, so entries beyond
        // the file's count are compared as well.
        out.palette.assign(p, p + 256 * sizeof(PALETTEENTRY));
    }
    return out;
}

// Both readers on the same bytes; returns false (after reporting) when they differ.
bool ExpectSameOutcome(const Bytes& file, const std::string& what) {
    // Each file is read twice, decoded and described only, and both modes must agree between the
    // readers.
    for (bool decode : {true, false}) {
        const Outcome ours = Run(ReadPngImage, file, decode);
        const Outcome oracle = Run(ReadPngImageWithLibpng, file, decode);
        const std::string label = what + (decode ? "" : " (describe only)");
        EXPECT_EQ(SUCCEEDED(ours.result), SUCCEEDED(oracle.result)) << label;
        // Returning false lets the caller stop at the first mismatch instead of repeating the same
        // failure for every later case.
        if (SUCCEEDED(ours.result) != SUCCEEDED(oracle.result)) return false;
        if (FAILED(ours.result)) {
            // When both refuse, the HRESULT and the cause must match; the causes are printed in
            // words to show which check fired in each reader.
            EXPECT_EQ(ours.result, oracle.result) << label;
            EXPECT_EQ(ours.cause, oracle.cause) << label << ": " << DescribeLoadErrorCause(ours.cause) << " vs "
                                                << DescribeLoadErrorCause(oracle.cause);
            if (ours.cause != oracle.cause) return false;
            continue;
        }
        EXPECT_EQ(ours.format, oracle.format) << label;
        EXPECT_EQ(ours.width, oracle.width) << label;
        EXPECT_EQ(ours.height, oracle.height) << label;
        EXPECT_EQ(ours.rowPitch, oracle.rowPitch) << label;
        EXPECT_TRUE(ours.pixels == oracle.pixels) << label << ": pixels differ";
        EXPECT_TRUE(ours.palette == oracle.palette) << label << ": palettes differ";
        // Mismatches in width, height or pitch are reported but do not stop the caller; different
        // format, pixels or palette do.
        if (ours.format != oracle.format || ours.pixels != oracle.pixels || ours.palette != oracle.palette) return false;
    }
    return true;
}

// A file written by libpng.
struct PictureKind {
    // The defaults give a 7 x 5, 8-bit RGB picture, not interlaced, with libpng free to choose
    // among all filter types.
    std::uint32_t width = 7, height = 5;
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    int filter = PNG_ALL_FILTERS;
    bool key = false;           // tRNS: a colour key, or alpha for some palette entries
    double gamma = 0;           // gAMA when nonzero
    bool srgb = false;
    int significantBits = 0;    // sBIT when nonzero
    // A nonzero size writes a PLTE shorter than the depth allows.
    int paletteSize = 0;        // 0: 2^depth entries
    // Passed to png_set_compression_buffer_size, which caps how many compressed bytes go into one
    // IDAT chunk.
    std::size_t idatBytes = 0;  // nonzero: IDAT chunks of at most this many bytes
};

// The libpng write callback: appends each block to the Bytes vector registered as the io pointer.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// There is nothing to flush in memory.
void NoFlush(png_structp) {}
// Errors jump back to the setjmp in WritePng, which frees the write struct and returns an empty
// vector.
[[noreturn]] void OnWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped.
void OnWriteWarning(png_structp, png_const_charp) {}

// A fixed sample in 0..max for each position and channel, so the same (x, y, c) always gives the
// same value; WritePng relies on this to make the tRNS key equal to the pixel at (1, 1).
std::uint32_t SampleAt(std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint32_t max) {
    // Mixes the coordinates with multiplications and xor, then folds high bits down; only the low
    // three bits are added as noise below.
    std::uint32_t h = x * 2654435761u ^ (y + 1) * 40503u ^ (c + 7) * 2246822519u;
    h ^= h >> 13;
    // Smooth ramps with some noise, so every filter type has work to do.
    return ((x * 37 + y * 11 + c * 70) + (h & 7)) % (max + 1);
}

// Builds a PNG from the PictureKind entirely in memory; an empty result means libpng refused the
// settings.
Bytes WritePng(const PictureKind& s) {
    Bytes out;
    // With these handlers, errors jump back to the setjmp below and warnings are silenced.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnWriteError, OnWriteWarning);
    png_infop info = png_create_info_struct(png);
    // The setjmp comes before any libpng call that can fail, because an error returns here with a
    // nonzero value.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Limits the filter types libpng may choose per row; a single type makes every row use it.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filter);
    if (s.idatBytes != 0) png_set_compression_buffer_size(png, s.idatBytes);
    // The largest sample for the depth: 1 for depth 1, 255 for 8, 65535 for 16.
    const std::uint32_t max = (1u << s.depth) - 1;
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        // 2^depth entries unless a shorter palette was asked for; for example, 16 for depth 4.
        const int entries = s.paletteSize != 0 ? s.paletteSize : (1 << s.depth);
        std::vector<png_color> palette(static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i)
            palette[static_cast<std::size_t>(i)] = {static_cast<png_byte>(i * 53), static_cast<png_byte>(255 - i * 17),
                                                    static_cast<png_byte>(i * 91 + 5)};
        png_set_PLTE(png, info, palette.data(), entries);
        if (s.key) {
            // Alpha for the first half of the entries, rounded up: for example, 8 values for 16
            // entries and 1 for 2; the entries past them stay opaque.
            std::vector<png_byte> alpha(static_cast<std::size_t>((entries + 1) / 2));
            for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<png_byte>(i * 40);
            png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
        }
    } else if (s.key) {
        png_color_16 key{};
        // The key equals the samples at (1, 1), so it matches a real pixel when the picture is at
        // least 2 x 2; grey uses channel 0, as red does.
        key.gray = static_cast<png_uint_16>(SampleAt(1, 1, 0, max));
        key.red = static_cast<png_uint_16>(SampleAt(1, 1, 0, max));
        key.green = static_cast<png_uint_16>(SampleAt(1, 1, 1, max));
        key.blue = static_cast<png_uint_16>(SampleAt(1, 1, 2, max));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (s.gamma != 0) png_set_gAMA(png, info, s.gamma);
    if (s.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (s.significantBits != 0) {
        png_color_8 bits{};
        bits.red = bits.green = bits.blue = bits.gray = static_cast<png_byte>(s.significantBits);
        // Alpha keeps its full depth, 16 for 16-bit pictures and 8 otherwise; only colour and grey
        // carry the reduced count.
        bits.alpha = static_cast<png_byte>(s.depth == 16 ? 16 : 8);
        png_set_sBIT(png, info, &bits);
    }
    png_write_info(png, info);

    // Channels per pixel, read from the header just written: 1 for grey and palette, 2 for
    // grey-alpha, 3 for RGB, 4 for RGBA.
    const std::uint32_t channels = png_get_channels(png, info);
    // Palette samples are indices and must stay below the entry count; for example, 15 entries at
    // depth 4 allow 0 to 14.
    const std::uint32_t sampleMax = s.colourType == PNG_COLOR_TYPE_PALETTE
                                        ? static_cast<std::uint32_t>((s.paletteSize != 0 ? s.paletteSize : 1 << s.depth) - 1)
                                        : max;
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // The rows start zeroed, which the OR packing below needs for depths under 8.
    std::vector<Bytes> rows(s.height, Bytes(rowBytes));
    for (std::uint32_t y = 0; y < s.height; ++y) {
        Bytes& row = rows[y];
        for (std::uint32_t x = 0; x < s.width; ++x) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const std::uint32_t v = SampleAt(x, y, c, sampleMax);
                // The sample's bit offset in the row. For example, depth 2, one channel and x = 5
                // give bit 10, so the value goes into byte 1 shifted left by 8 - 2 - 2 = 4, high
                // bits first.
                const std::size_t bit = (std::size_t{x} * channels + c) * s.depth;
                if (s.depth == 16) {
                    // 16-bit samples are stored big-endian, high byte first.
                    row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
                    row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
                } else {
                    row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - s.depth - bit % 8));
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    // Passing info writes any chunks that follow the image data, then IEND.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The bitwise CRC-32 that PNG chunks carry, in reflected form: start at all ones, xor in each
// byte, shift eight times folding in the polynomial when the low bit is set, and invert at the
// end.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is xored in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The offsets of each chunk's length field (of the chunks that fit).
std::vector<std::size_t> ChunkStarts(const Bytes& file) {
    std::vector<std::size_t> starts;
    // Chunks begin after the 8-byte signature.
    std::size_t at = 8;
    // Every chunk takes 12 bytes besides its body: 4 for the length, 4 for the type, 4 for the
    // CRC.
    while (at + 12 <= file.size()) {
        // A big-endian length; the first byte is widened to size_t before its shift, so a length
        // with the top bit set does not overflow int.
        const std::size_t length = (std::size_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        // Stops at the first chunk whose body and CRC would run past the end; the loop condition
        // already ensures at + 12 <= size, so this subtraction cannot wrap.
        if (length > file.size() - at - 12) break;
        starts.push_back(at);
        at += 12 + length;
    }
    return starts;
}

// The file itself, cut at every chunk boundary and a little inside each
// chunk, and with each chunk's CRC broken.
void ExpectSameOnDamagedCopies(const Bytes& file, const std::string& what) {
    // If the intact file already differs, the damaged copies are not tried.
    if (!ExpectSameOutcome(file, what)) return;
    for (std::size_t start : ChunkStarts(file)) {
        // Cuts at the chunk's start, inside its type and two bytes into its body; for example,
        // IHDR at offset 8 gives copies 8, 14 and 18 bytes long.
        for (std::size_t cut : {start, start + 6, start + 10}) {
            // A cut at or past the end would leave the file whole.
            if (cut >= file.size()) continue;
            if (!ExpectSameOutcome(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)),
                                   what + " cut at " + std::to_string(cut)))
                return;
        }
        // Reads the length again to find this chunk's CRC.
        const std::size_t length = (std::size_t{file[start]} << 24) | (file[start + 1] << 16) | (file[start + 2] << 8) | file[start + 3];
        Bytes broken = file;
        // The CRC sits at start + 8 + length; flipping one bit of its first byte is enough to make
        // it wrong.
        broken[start + 8 + length] ^= 0x20;
        if (!ExpectSameOutcome(broken, what + " with a bad CRC at " + std::to_string(start))) return;
    }
}

// A label for failure messages that lists each non-default setting, so a failing case can be
// rebuilt from the log.
std::string Describe(const PictureKind& s) {
    return "type " + std::to_string(s.colourType) + " depth " + std::to_string(s.depth) + " " +
           std::to_string(s.width) + "x" + std::to_string(s.height) + (s.interlaced ? " interlaced" : "") +
           " filter " + std::to_string(s.filter) + (s.key ? " tRNS" : "") +
           (s.gamma != 0 ? " gAMA " + std::to_string(s.gamma) : "") + (s.srgb ? " sRGB" : "") +
           (s.significantBits != 0 ? " sBIT " + std::to_string(s.significantBits) : "") +
           (s.idatBytes != 0 ? " IDAT of " + std::to_string(s.idatBytes) : "");
}

struct TypeDepth {
    int colourType;
    std::vector<int> depths;
};

// Every colour type with each bit depth PNG allows for it.
const TypeDepth kTypes[] = {
    {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_RGB, {8, 16}},   {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
    {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},    {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
};

TEST(PngMatchesLibpng, EveryColourTypeDepthSizeAndInterlace) {
    // Sizes from a single pixel upward; at small sizes some interlace passes are empty, and at low
    // depths rows end partway through a byte.
    const std::uint32_t sizes[][2] = {{1, 1}, {2, 3}, {5, 1}, {9, 9}, {17, 6}, {33, 20}};
    for (const TypeDepth& t : kTypes) {
        for (int depth : t.depths) {
            for (const auto& size : sizes) {
                for (bool interlaced : {false, true}) {
                    for (bool key : {false, true}) {
                        PictureKind s;
                        s.colourType = t.colourType;
                        s.depth = depth;
                        s.width = size[0];
                        s.height = size[1];
                        s.interlaced = interlaced;
                        // Types with an alpha channel get no tRNS, since PNG allows that chunk
                        // only for grey, RGB and palette pictures.
                        s.key = key && (t.colourType & PNG_COLOR_MASK_ALPHA) == 0;
                        const Bytes file = WritePng(s);
                        // An empty result means libpng rejected the settings, so there would be
                        // nothing to compare.
                        ASSERT_FALSE(file.empty()) << Describe(s);
                        if (!ExpectSameOutcome(file, Describe(s))) return;
                    }
                }
            }
        }
    }
}

TEST(PngMatchesLibpng, EveryFilterTypeAndManyIdatChunks) {
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
    for (const TypeDepth& t : kTypes) {
        for (int depth : t.depths) {
            for (int filter : filters) {
                for (bool interlaced : {false, true}) {
                    PictureKind s;
                    s.colourType = t.colourType;
                    s.depth = depth;
                    // At 41 x 13 with at most 64 compressed bytes per IDAT, the data is spread
                    // over many chunks that the reader has to join.
                    s.width = 41;
                    s.height = 13;
                    s.filter = filter;
                    s.interlaced = interlaced;
                    s.idatBytes = 64;
                    if (!ExpectSameOutcome(WritePng(s), Describe(s))) return;
                }
            }
        }
    }
}

TEST(PngMatchesLibpng, GammaSrgbSignificantBitsAndShortPalettes) {
    for (const TypeDepth& t : kTypes) {
        for (int depth : t.depths) {
            // No gAMA, and gAMA values near and far from the sRGB exponent, each with and without
            // an sRGB chunk.
            for (double gamma : {0.0, 1 / 2.2, 1.0, 0.8, 0.45}) {
                for (bool srgb : {false, true}) {
                    PictureKind s;
                    s.colourType = t.colourType;
                    s.depth = depth;
                    s.width = 19;
                    s.height = 7;
                    s.gamma = gamma;
                    s.srgb = srgb;
                    s.key = (t.colourType & PNG_COLOR_MASK_ALPHA) == 0;
                    // Palettes one entry short of full, except at depth 1, where that would leave
                    // a single entry.
                    if (s.colourType == PNG_COLOR_TYPE_PALETTE && depth > 1) s.paletteSize = (1 << depth) - 1;
                    // 16-bit pictures declare 12 significant bits.
                    if (depth == 16) s.significantBits = 12;
                    if (!ExpectSameOutcome(WritePng(s), Describe(s))) return;
                }
            }
        }
    }
}

TEST(PngMatchesLibpng, DamagedCopiesRefuseForTheSameCause) {
    for (const TypeDepth& t : kTypes) {
        PictureKind s;
        s.colourType = t.colourType;
        // The deepest depth for each type, with tRNS where it is allowed and a gAMA chunk, so the
        // damaged copies cut through several kinds of chunk.
        s.depth = t.depths.back();
        s.width = 23;
        s.height = 11;
        s.key = (t.colourType & PNG_COLOR_MASK_ALPHA) == 0;
        s.gamma = 0.8;
        // IDAT chunks of at most 100 bytes give several data chunks to cut and break.
        s.idatBytes = 100;
        ExpectSameOnDamagedCopies(WritePng(s), Describe(s));
        s.interlaced = true;
        ExpectSameOnDamagedCopies(WritePng(s), Describe(s));
    }
}

TEST(PngMatchesLibpng, FixturesOfOtherToolsAndRealPictures) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QV_TEST_DATA_DIR) + "/image/png"))
        if (entry.path().extension() == ".png") paths.push_back(entry.path().string());
    paths.push_back(std::string(QV_TEST_DATA_DIR) + "/../../assets/heightmap.png");
    paths.push_back(std::string(QV_TEST_DATA_DIR) + "/../../docs/screenshot.png");
    // Fails if too few files are found, for example when the folder path is wrong, instead of
    // passing on nothing.
    ASSERT_GT(paths.size(), 30u);
    for (const std::string& path : paths) {
        const Bytes file = ReadFile(path);
        ASSERT_FALSE(file.empty()) << path;
        // Damaged copies of the small files; large pictures whole.
        const std::string name = std::filesystem::path(path).filename().string();
        // Each chunk adds three cut copies and one broken copy, and each copy runs both readers in
        // both modes, so files of 100000 bytes or more are compared whole only.
        if (file.size() < 100000)
            ExpectSameOnDamagedCopies(file, name);
        else
            ExpectSameOutcome(file, name);
    }
}

// A chunk with its length and CRC.
Bytes Chunk(const char* type, const Bytes& body) {
    Bytes out;
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
    };
    // The length counts the body only.
    put32(static_cast<std::uint32_t>(body.size()));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
    for (std::uint8_t b : body) out.push_back(b);
    // The CRC covers the type and the body but not the length: body.size() + 4 bytes starting at
    // out.data() + 4.
    put32(Crc32(out.data() + 4, body.size() + 4));
    return out;
}

// A gAMA body is the gamma times 100000 as four big-endian bytes; 100000 is 1.0 and 44000 is 0.44.
Bytes Gama(std::uint32_t value) {
    return Chunk("gAMA", {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}
// An sRGB body is a single rendering-intent byte.
Bytes Srgb(std::uint8_t intent) { return Chunk("sRGB", {intent}); }
// White, red, green and blue x and y, in units of 1/100000.
Bytes Chrm(const std::vector<std::uint32_t>& xy) {
    Bytes body;
    for (std::uint32_t v : xy)
        for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(v >> shift));
    return Chunk("cHRM", body);
}

// Repeated, contradicting and out-of-range gAMA, sRGB and cHRM chunks: a
// fault drops the sRGB chunk and stops later chunks from counting, but the
// gamma taken before it stays in force.
TEST(PngMatchesLibpng, RepeatedAndFaultyColourSpaceChunks) {
    const std::vector<std::uint32_t> kSrgbPrimaries = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    // Each sequence is spliced in after the header in the order listed; the labels give gamma as
    // the stored value divided by 100000.
    const std::vector<std::pair<const char*, std::vector<Bytes>>> sequences = {
        {"gAMA 1.0 twice", {Gama(100000), Gama(100000)}},
        {"gAMA 1.0 then 0.5", {Gama(100000), Gama(50000)}},
        {"gAMA 1.0 then out of range", {Gama(100000), Gama(5)}},
        {"gAMA out of range then 1.0", {Gama(5), Gama(100000)}},
        {"sRGB, gAMA 0.44, sRGB", {Srgb(0), Gama(44000), Srgb(0)}},
        {"sRGB, gAMA 0.44 twice", {Srgb(0), Gama(44000), Gama(44000)}},
        {"sRGB, gAMA 1.0 (contradicts), sRGB", {Srgb(0), Gama(100000), Srgb(0)}},
        {"sRGB, gAMA 1.0", {Srgb(0), Gama(100000)}},
        {"sRGB with a bad intent, gAMA 1.0", {Srgb(7), Gama(100000)}},
        {"gAMA 1.0, sRGB twice", {Gama(100000), Srgb(0), Srgb(1)}},
        {"gAMA 1.0, sRGB, gAMA 1.0", {Gama(100000), Srgb(0), Gama(100000)}},
        {"sRGB, gAMA 0.433, gAMA 0", {Srgb(1), Gama(43300), Gama(0)}},
        {"sRGB, gAMA 0.433 (just within 5 percent)", {Srgb(1), Gama(43300)}},
        {"sRGB, gAMA 0.4329 (just beyond), sRGB", {Srgb(1), Gama(43290), Srgb(1)}},
        {"sRGB primaries, gAMA 1.0", {Chrm(kSrgbPrimaries), Gama(100000)}},
        {"wide-gamut primaries, gAMA 1.0", {Chrm({34570, 35850, 73470, 26530, 15960, 84040, 3660, 100}), Gama(100000)}},
        {"primaries all 0, gAMA 1.0", {Chrm({0, 0, 0, 0, 0, 0, 0, 0}), Gama(100000)}},
        {"white y of 4, gAMA 1.0", {Chrm({31270, 4, 64000, 33000, 30000, 60000, 15000, 6000}), Gama(100000)}},
        {"three equal primaries, gAMA 1.0", {Chrm({31270, 32900, 30000, 60000, 30000, 60000, 30000, 60000}), Gama(100000)}},
        {"a value past 2^31 (dropped), gAMA 1.0", {Chrm({0x80000000u, 32900, 64000, 33000, 30000, 60000, 15000, 6000}), Gama(100000)}},
        {"cHRM twice, gAMA 1.0", {Chrm(kSrgbPrimaries), Chrm(kSrgbPrimaries), Gama(100000)}},
        {"sRGB, gAMA 0.44, invalid cHRM", {Srgb(0), Gama(44000), Chrm({0, 0, 0, 0, 0, 0, 0, 0})}},
        {"sRGB, gAMA 0.44, other primaries", {Srgb(0), Gama(44000), Chrm({31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000})}},
        {"sRGB, gAMA 0.44, primaries 0.0009 off", {Srgb(0), Gama(44000), Chrm({31270, 32990, 64000, 33000, 30000, 60000, 15000, 6000})}},
        {"sRGB, gAMA 0.44, primaries 0.0011 off", {Srgb(0), Gama(44000), Chrm({31270, 33010, 64000, 33000, 30000, 60000, 15000, 6000})}},
        {"other primaries, sRGB, gAMA 0.44, sRGB", {Chrm({31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000}), Srgb(0), Gama(44000), Srgb(0)}},
    };
    PictureKind palette;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.depth = 4;
    PictureKind rgb;
    PictureKind rgb16;
    rgb16.depth = 16;
    // Each sequence is tried on a 4-bit palette picture, an 8-bit RGB picture and a 16-bit RGB
    // picture.
    for (const PictureKind& kind : {palette, rgb, rgb16}) {
        const Bytes plain = WritePng(kind);
        ASSERT_GT(plain.size(), 33u);
        for (const auto& [what, chunks] : sequences) {
            // 33 bytes are the 8-byte signature plus IHDR (12 bytes of chunk framing and a 13-byte
            // body), so the spliced chunks come before every chunk WritePng wrote after IHDR.
            Bytes file(plain.begin(), plain.begin() + 33);  // signature and header
            for (const Bytes& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
            file.insert(file.end(), plain.begin() + 33, plain.end());
            if (!ExpectSameOutcome(file, Describe(kind) + ", " + what)) return;
        }
    }
}

// Image data split over many chunks and followed by more chunk data than
// the picture's rows could hold, which is then read piece by piece instead
// of being joined: the same pixels, the same refusals of damaged copies.
TEST(PngMatchesLibpng, SplitDataTooLargeToJoin) {
    for (const TypeDepth& t : kTypes) {
        PictureKind s;
        s.colourType = t.colourType;
        // The smallest depth for each type, with RGB written interlaced.
        s.depth = t.depths.front();
        s.width = 29;
        s.height = 9;
        s.interlaced = t.colourType == PNG_COLOR_TYPE_RGB;
        // IDAT chunks of at most 48 bytes.
        s.idatBytes = 48;
        Bytes file = WritePng(s);
        ASSERT_GT(file.size(), 12u);
        Bytes extra;
        for (int i = 0; i < 8; ++i) {
            // Eight extra IDAT chunks of 1024 filler bytes each, 8 KiB in all, with correct CRCs
            // and beyond what the rows need.
            const Bytes chunk = Chunk("IDAT", Bytes(1024, static_cast<std::uint8_t>(0x55 + i)));
            extra.insert(extra.end(), chunk.begin(), chunk.end());
        }
        // IEND is the last 12 bytes (zero length, type and CRC), so the extra chunks go right
        // before it and after the real data.
        file.insert(file.end() - 12, extra.begin(), extra.end());  // before IEND
        ExpectSameOnDamagedCopies(file, Describe(s) + " with 8 KiB of chunk data after the picture's");
    }
}

// Inputs the differential fuzzer found, kept in its format: the file image
// and an option byte (bit 0: describe only, bit 1: set the CRCs right).
TEST(PngMatchesLibpng, FuzzerFindings) {
    std::size_t count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QV_TEST_DATA_DIR) + "/image/png_findings")) {
        Bytes file = ReadFile(entry.path().string());
        ASSERT_GE(file.size(), 2u);
        const std::uint8_t options = file.back();
        file.pop_back();
        // With bit 1 set, every chunk's CRC is recomputed over its type and body, so the case
        // reaches past the CRC check.
        if ((options & 2) != 0) {
            for (std::size_t start : ChunkStarts(file)) {
                const std::size_t length = (std::size_t{file[start]} << 24) | (file[start + 1] << 16) |
                                           (file[start + 2] << 8) | file[start + 3];
                const std::uint32_t crc = Crc32(file.data() + start + 4, length + 4);
                // Stores the CRC high byte first at start + 8 + length.
                for (int i = 0; i < 4; ++i) file[start + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            }
        }
        // The result is not used to stop the loop, so every finding is compared.
        ExpectSameOutcome(file, entry.path().filename().string());
        ++count;
    }
    // Fails when the folder holds no findings, so an empty or wrong folder cannot pass.
    EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace qv

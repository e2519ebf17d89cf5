// The integer fast paths against the float path: every pair the fast path
// covers converts random pixels and every value of each source channel, and
// must give the float path's bytes, whole rows (vector body and last pixels)
// and pixel by pixel alike. Then the cases where the fast path must stand
// aside, and the transfer with it in its path table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pixel/codec_layouts.h"
#include "pixel/fast_convert.h"
#include "pixel/pixel_codec.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/surface/surface_loading.h"
#include "surface/region_blit.h"

namespace qv::detail {
namespace {

using CodecPtr = std::unique_ptr<PixelCodec>;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t BytesPerPixel(D3DFORMAT format) { return LookUpPixelFormat(format).bitsPerPixel / 8; }

std::string Name(D3DFORMAT format) {
    const auto code = static_cast<std::uint32_t>(format);
    if (code > 0xFFFF) return std::string(reinterpret_cast<const char*>(&code), 4);
    return std::to_string(code);
}

PixelRegion Region(void* bits, D3DFORMAT format, std::uint32_t width, std::uint32_t height) {
    PixelRegion region;
    region.bits = bits;
    region.format = format;
    region.rowPitch = width * BytesPerPixel(format);
    region.extent = region.box = PixelBox{0, 0, width, height, 0, 1};
    return region;
}

// A source picture: `width` pixels a row, `height` rows, and its palette.
struct Source {
    D3DFORMAT format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;
    std::vector<PALETTEENTRY> palette;
};

// Rows of the picture: every value of each field in turn (the other fields
// random), then random pixels. Float sources get the edges of the 0..1
// range, every k / 255 and the points halfway between, and specials.
Source MakeSource(D3DFORMAT format, std::mt19937& random) {
    const std::size_t index = FindCodecLayout(format);
    const CodecLayout& layout = kCodecLayouts[index];
    const std::uint32_t bytes = layout.bitsPerPixel / 8;
    std::vector<Bytes> pixels;
    auto randomPixel = [&] {
        Bytes p(bytes);
        for (auto& b : p) b = static_cast<std::uint8_t>(random());
        return p;
    };

    if (layout.shape == CodecShape::Float) {
        std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, 1e-30f, -1e-30f, 0.5f,
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN(), std::nextafter(1.0f, 2.0f)};
        for (int k = 0; k < 256; ++k) {
            for (float m : {1.0f, 3.0f, 15.0f, 31.0f, 63.0f, 255.0f}) {
                const float edge = (static_cast<float>(k) + 0.5f) / m;
                values.push_back(edge);
                values.push_back(std::nextafter(edge, 0.0f));
                values.push_back(std::nextafter(edge, 2.0f));
            }
            values.push_back(static_cast<float>(k) * (1.0f / 255.0f));
        }
        std::uniform_real_distribution<float> spread(-0.25f, 1.25f);
        for (int i = 0; i < 4000; ++i) values.push_back(spread(random));
        // Each value once in every channel, the others random.
        for (float v : values) {
            for (int channel = 0; channel < 4; ++channel) {
                float p[4] = {spread(random), spread(random), spread(random), spread(random)};
                p[channel] = v;
                Bytes b(16);
                std::memcpy(b.data(), p, 16);
                pixels.push_back(b);
            }
        }
    } else {
        for (std::uint32_t k = 0; k < layout.fieldCount; ++k) {
            const CodecField& field = layout.fields[k];
            for (std::uint64_t v = 0; v < (std::uint64_t{1} << field.bits); ++v) {
                Bytes p = randomPixel();
                std::uint64_t word = 0;
                std::memcpy(&word, p.data(), bytes);
                word &= ~(((std::uint64_t{1} << field.bits) - 1) << field.shift);
                word |= v << field.shift;
                std::memcpy(p.data(), &word, bytes);
                pixels.push_back(p);
            }
        }
        for (int i = 0; i < 4099; ++i) pixels.push_back(randomPixel());
    }

    Source source;
    source.format = format;
    // Rows of an odd width, so that every kernel also finishes rows pixel by
    // pixel; the last row is padded with random pixels.
    source.width = 1021;
    source.height = static_cast<std::uint32_t>((pixels.size() + source.width - 1) / source.width);
    while (pixels.size() < std::size_t{source.width} * source.height) pixels.push_back(randomPixel());
    for (const Bytes& p : pixels) source.pixels.insert(source.pixels.end(), p.begin(), p.end());
    if (layout.shape == CodecShape::Palette) {
        source.palette.resize(256);
        for (auto& e : source.palette)
            e = {static_cast<BYTE>(random()), static_cast<BYTE>(random()), static_cast<BYTE>(random()),
                 static_cast<BYTE>(random())};
        source.palette[0] = {0, 0, 0, 0};
        source.palette[1] = {255, 255, 255, 255};
        for (int i = 0; i < 256 - 2; i += 4) source.palette[2 + i] = {BYTE(i), BYTE(255 - i), BYTE(i ^ 0x55), BYTE(i)};
    }
    return source;
}

// Both codecs of a transfer, linked as the transfer links them.
struct CodecPair {
    CodecPtr source;
    CodecPtr destination;
};

CodecPair MakeCodecs(Source& source, Bytes& destination, D3DFORMAT destinationFormat,
                     const PixelRegion* tweaks = nullptr) {
    PixelRegion from = Region(source.pixels.data(), source.format, source.width, source.height);
    if (!source.palette.empty()) from.palette = source.palette.data();
    PixelRegion to = Region(destination.data(), destinationFormat, source.width, source.height);
    if (tweaks != nullptr) {
        from.colorKey = tweaks->colorKey;
        from.srgb = tweaks->srgb & 1;
        to.srgb = tweaks->srgb >> 1;
        to.dither = tweaks->dither;
        to.diffuse = tweaks->diffuse;
    }
    CodecPair pair;
    pair.destination = CreatePixelCodec(to);
    pair.source = CreatePixelCodec(from);
    if (pair.source && pair.destination) {
        EXPECT_EQ(LinkSource(pair.destination.get(), pair.source.get()), S_OK);
    }
    return pair;
}

// The float path: each row decoded into FloatPixels and encoded again.
Bytes FloatPath(Source& source, D3DFORMAT destinationFormat) {
    Bytes out(std::size_t{source.width} * source.height * BytesPerPixel(destinationFormat), 0xCD);
    CodecPair codecs = MakeCodecs(source, out, destinationFormat);
    std::vector<FloatPixel> row(source.width);
    for (std::uint32_t r = 0; r < source.height; ++r) {
        codecs.source->DecodeRow(r, 0, row.data());
        codecs.destination->EncodeRow(r, 0, row.data());
    }
    return out;
}

// The first pixel where two results differ, as text; empty when equal.
std::string FirstDifference(const Bytes& expected, const Bytes& actual, const Source& source,
                            D3DFORMAT destinationFormat) {
    const std::uint32_t in = BytesPerPixel(source.format);
    const std::uint32_t out = BytesPerPixel(destinationFormat);
    for (std::size_t x = 0; x < expected.size() / out; ++x) {
        if (std::memcmp(&expected[x * out], &actual[x * out], out) == 0) continue;
        std::uint64_t e = 0, a = 0;
        std::memcpy(&e, &expected[x * out], out);
        std::memcpy(&a, &actual[x * out], out);
        std::string source_hex;
        char hex[4];
        for (std::uint32_t b = in; b-- > 0;) {
            std::snprintf(hex, sizeof hex, "%02X", source.pixels[x * in + b]);
            source_hex += hex;
        }
        return "pixel " + std::to_string(x) + " (source 0x" + source_hex + "): float path " + std::to_string(e) +
               ", fast path " + std::to_string(a);
    }
    return {};
}

TEST(FastConvert, EveryPairGivesTheFloatPathsBytes) {
    std::mt19937 random(20240611);
    ASSERT_FALSE(FastFormatPairs().empty());
    for (const FastFormatPair& pair : FastFormatPairs()) {
        SCOPED_TRACE(Name(pair.source) + " -> " + Name(pair.destination));
        Source source = MakeSource(pair.source, random);
        const Bytes expected = FloatPath(source, pair.destination);
        const std::uint32_t in = BytesPerPixel(pair.source);
        const std::uint32_t out = BytesPerPixel(pair.destination);

        Bytes rows(expected.size(), 0xCD);
        Bytes pixels(expected.size(), 0xCD);
        CodecPair codecs = MakeCodecs(source, rows, pair.destination);
        FastRowConverter converter;
        ASSERT_TRUE(converter.Prepare(*codecs.source, *codecs.destination));
        for (std::uint32_t r = 0; r < source.height; ++r) {
            const std::size_t first = std::size_t{r} * source.width;
            converter.ConvertRow(&source.pixels[first * in], &rows[first * out], source.width);
            for (std::uint32_t x = 0; x < source.width; ++x)
                converter.ConvertRow(&source.pixels[(first + x) * in], &pixels[(first + x) * out], 1);
        }
        EXPECT_EQ(FirstDifference(expected, rows, source, pair.destination), "") << "whole rows";
        EXPECT_EQ(FirstDifference(expected, pixels, source, pair.destination), "") << "pixel by pixel";
    }
}

TEST(FastConvert, CoversTheReadersOutputsIntoTheCommonSurfaceFormats) {
    const D3DFORMAT outputs[] = {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_P8,
                                 D3DFMT_L8, D3DFMT_A8L8, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                                 D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A16B16G16R16, D3DFMT_L16,
                                 FMT_A16L16, FMT_R16G16B16, D3DFMT_A32B32G32R32F};
    const D3DFORMAT surfaces[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                  D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
    for (D3DFORMAT from : outputs) {
        for (D3DFORMAT to : surfaces) {
            if (from == to) continue;
            bool found = false;
            for (const FastFormatPair& pair : FastFormatPairs())
                found = found || (pair.source == from && pair.destination == to);
            EXPECT_TRUE(found) << Name(from) << " -> " << Name(to);
        }
    }
}

// What the kernels do not reproduce leaves the conversion to the float path.
TEST(FastConvert, StandsAsideForKeyGammaDitherDiffusionAndOtherPairs) {
    std::mt19937 random(7);
    struct Case {
        const char* what;
        D3DFORMAT from;
        D3DFORMAT to;
        std::uint32_t colorKey;
        std::uint32_t srgb;  // bit 0: source, bit 1: destination
        std::uint32_t dither;
        std::uint32_t diffuse;
        bool taken;
    };
    const Case cases[] = {
        {"plain", D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, 0, 0, 0, 0, true},
        {"gamma on both sides cancels", D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, 0, 3, 0, 0, true},
        {"colour key", D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, 0xFF102030, 0, 0, 0, false},
        {"gamma in", D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, 0, 1, 0, 0, false},
        {"gamma out", D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, 0, 2, 0, 0, false},
        {"dither", D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, 0, 0, 1, 0, false},
        {"diffusion", D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, 0, 0, 0, 1, false},
        {"luminance destination", D3DFMT_X8R8G8B8, D3DFMT_L8, 0, 0, 0, 0, false},
        {"signed destination", D3DFMT_X8R8G8B8, D3DFMT_V8U8, 0, 0, 0, 0, false},
        {"same format", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source source = MakeSource(c.from, random);
        Bytes out(std::size_t{source.width} * source.height * BytesPerPixel(c.to));
        PixelRegion tweaks;
        tweaks.colorKey = c.colorKey;
        tweaks.srgb = c.srgb;
        tweaks.dither = c.dither;
        tweaks.diffuse = c.diffuse;
        CodecPair codecs = MakeCodecs(source, out, c.to, &tweaks);
        ASSERT_TRUE(codecs.source && codecs.destination);
        FastRowConverter converter;
        EXPECT_EQ(converter.Prepare(*codecs.source, *codecs.destination), c.taken);
    }
}

// A palette codec whose entries can be changed after set-up, as a codec
// class of a caller's own can do; the factory only makes whole-byte entries.
class EditablePaletteCodec final : public PixelCodec {
public:
    explicit EditablePaletteCodec(const PixelRegion& region) : PixelCodec(region, 8, ChannelRange::Unsigned) {}
    void SetGreen(std::uint32_t index, float green) { palette_[index].g = green; }
};

// A palette whose entries are not whole bytes is left to the float path.
TEST(FastConvert, StandsAsideForAPaletteOfFractionalChannels) {
    std::mt19937 random(11);
    Source source = MakeSource(D3DFMT_P8, random);
    Bytes out(std::size_t{source.width} * source.height * 4);
    CodecPair codecs = MakeCodecs(source, out, D3DFMT_X8R8G8B8);
    PixelRegion from = Region(source.pixels.data(), D3DFMT_P8, source.width, source.height);
    from.palette = source.palette.data();
    EditablePaletteCodec palettized(from);
    ASSERT_NE(palettized.palette(), nullptr);
    FastRowConverter converter;
    EXPECT_TRUE(converter.Prepare(palettized, *codecs.destination));
    palettized.SetGreen(17, 0.3f);
    EXPECT_FALSE(converter.Prepare(palettized, *codecs.destination));
}

// Through the transfer: the region blit gives the float path's bytes for a
// sub-box of a larger picture with its own pitch, and with dither asked for
// it still dithers (the fast path stands aside).
TEST(FastConvert, TransferGivesTheFloatPathsBytesWithAndWithoutDither) {
    constexpr std::uint32_t kWidth = 37, kHeight = 9, kPitch = 37 * 3 + 5;
    std::mt19937 random(3);
    Bytes picture(std::size_t{kPitch} * kHeight);
    for (auto& b : picture) b = static_cast<std::uint8_t>(random());

    for (DWORD filter : {DWORD{FilterNone}, DWORD{FilterNone | FilterDither}}) {
        SCOPED_TRACE(filter);
        const PixelBox box{3, 2, 30, 9, 0, 1};
        auto makeSource = [&] {
            PixelRegion region;
            region.bits = picture.data();
            region.format = D3DFMT_R8G8B8;
            region.rowPitch = kPitch;
            region.extent = PixelBox{0, 0, kWidth, kHeight, 0, 1};
            region.box = box;
            return region;
        };
        Bytes viaBlit(std::size_t{27} * 7 * 2, 0xCD);
        PixelRegion from = makeSource();
        PixelRegion to = Region(viaBlit.data(), D3DFMT_R5G6B5, 27, 7);
        RegionBlit blit;
        ASSERT_EQ(blit.Blit(&to, &from, filter), S_OK);

        // The float path on its own, with the same flags.
        Bytes viaFloats(viaBlit.size(), 0xCD);
        PixelRegion from2 = makeSource();
        PixelRegion to2 = Region(viaFloats.data(), D3DFMT_R5G6B5, 27, 7);
        to2.dither = (filter & FilterDither) != 0;
        RegionBlit reference;
        reference.sourceCodec = CreatePixelCodec(from2);
        reference.destCodec = CreatePixelCodec(to2);
        ASSERT_EQ(LinkSource(reference.destCodec.get(), reference.sourceCodec.get()), S_OK);
        ASSERT_EQ(reference.BlitConvert(), S_OK);
        EXPECT_EQ(viaBlit, viaFloats);
    }
}

}  // namespace
}  // namespace qv::detail

// Which check refused a file: the cause and the reader on record after a
// failed decode, for a few representative damaged files of every format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quorvane/image/load_error.h"
#include "readers/reader_test_support.h"

namespace qv {
namespace {

using test::ByteWriter;
using test::Bytes;
using test::ReadFixture;

// Keeps only the first `size` bytes of the copy; the cases pass sizes below the file's length, so
// only the tail goes.
Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Overwrites the copy's bytes from `at` onward with `values`; at() throws std::out_of_range if the
// patch runs past the end, so a wrong offset fails the test instead of writing outside the vector.
Bytes Patched(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> values) {
    for (std::uint8_t v : values) bytes.at(at++) = v;
    return bytes;
}

// The offset of the first byte of the first chunk of `type` in a PNG file.
std::size_t PngChunkData(const Bytes& png, const char* type) {
    // Chunks start after the 8-byte PNG signature; each holds a 4-byte big-endian length, a 4-byte
    // type, its data and a 4-byte CRC, hence the step of 12 + length, and the loop stops before a
    // length or type read would leave the file.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        // Big-endian length: bytes 00 00 01 0D give 256 + 13 = 269.
        const std::size_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        // The data begins after the length and type, 8 bytes into the chunk.
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at + 8;
        at += 12 + length;
    }
    // A non-fatal failure, so the function still returns a value and the test runs on.
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

TEST(ReaderRefusals, NameTheCheckThatRefused) {
    using Cause = qv::LoadErrorCause;
    using Format = qv::ImageFileFormat;
    // In the BMP file header, offset 2 holds the file size and offset 30 the compression field;
    // writing 44, 1, 0, 0 at 2 records 300 (44 + 256), which matches the 300-byte cut, so the
    // header check passes and the pixel-row check refuses.
    const Bytes bmp = ReadFixture("bmp/rgb24.bmp");
    const Bytes tga = ReadFixture("tga/rgb24_rle.tga");
    const Bytes png = ReadFixture("src/rgb.png");
    // In the DDS file, offset 84 is the pixel format's FourCC and offset 128 the first field after
    // the 128-byte header, the DXGI format of the extended header.
    const Bytes dds = ReadFixture("dds/cube_dxt1.dds");
    // The PNG cases flip a byte 10 bytes into the first IDAT's data or cut the file 20 bytes into
    // it.
    const std::size_t idat = PngChunkData(png, "IDAT");
    // Hand-made files follow each format's layout; the TGA one declares first entry 200 and 100
    // map entries, so its map would run to entry 299.
    struct Case {
        const char* name;
        Bytes file;
        Cause cause;
        Format reader;
        const char* detail;  // part of the detail on record
    } cases[] = {
        {"BMP cut short", Cut(bmp, 300), Cause::Truncated, Format::Bmp, "shorter than its header says"},
        {"BMP rows cut short", Patched(Cut(bmp, 300), 2, {44, 1, 0, 0}), Cause::Truncated, Format::Bmp,
         "pixel rows"},
        {"BMP of unknown compression", Patched(bmp, 30, {4}), Cause::UnsupportedVariant, Format::Bmp,
         "compression"},
        {"BMP bit fields behind a 40-byte header", Patched(bmp, 30, {3}), Cause::UnsupportedVariant, Format::Bmp,
         "40-byte header"},
        {"TGA colour map past entry 255",
         ByteWriter().U8(0).U8(1).U8(1).U16(200).U16(100).U8(24).Fill(4, 0).U16(2).U16(2).U8(8).U8(0)
             .Fill(300 + 4, 0).bytes,
         Cause::BadHeader, Format::Tga, "palette entry 255"},
        {"TGA run-length data cut short", Cut(tga, tga.size() / 2), Cause::Truncated, Format::Tga, "ends early"},
        {"DDS cube map of five faces", Patched(dds, 113, {0x7C}), Cause::UnsupportedVariant, Format::Dds, "six faces"},
        {"DDS levels cut short", Cut(dds, 600), Cause::Truncated, Format::Dds, "last level"},
        {"DDS of an unknown FourCC", Patched(dds, 84, {'D', 'X', 'T', '9'}), Cause::UnsupportedVariant, Format::Dds,
         "FourCC \"DXT9\" not supported"},
        {"DDS of an unknown DXGI format", Patched(ReadFixture("dds/bc7_dx10.dds"), 128, {200}),
         Cause::UnsupportedVariant, Format::Dds, "DXGI format 200 not supported"},
        {"DDS extended header cut short", Cut(ReadFixture("dds/bc7_dx10.dds"), 140), Cause::Truncated, Format::Dds,
         "extended header"},
        {"PNG with a damaged image chunk", Patched(png, idat + 10, {static_cast<std::uint8_t>(png[idat + 10] ^ 0x55)}),
         Cause::CorruptData, Format::Png, "IDAT"},
        {"PNG cut inside its image data", Cut(png, idat + 20), Cause::Truncated, Format::Png, "read error"},
        {"CMYK JPEG", ReadFixture("jpeg/cmyk.jpg"), Cause::UnsupportedVariant, Format::Jpg, "CMYK"},
        {"JPEG cut inside its scan", ReadFixture("jpeg/colour_cut.jpg"), Cause::Truncated, Format::Jpg,
         "Premature end"},
        {"HDR without a FORMAT line", ByteWriter().Text("#?RADIANCE\n\n-Y 1 +X 1\n").Fill(4, 1).bytes,
         Cause::BadHeader, Format::Hdr, "no FORMAT"},
        {"HDR exposure followed by a word",
         ByteWriter().Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2 x\n\n-Y 1 +X 1\n").Fill(4, 1).bytes,
         Cause::BadHeader, Format::Hdr, "EXPOSURE"},
        {"HDR scanline cut short", ByteWriter().Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 3\n").Fill(8, 9).bytes,
         Cause::Truncated, Format::Hdr, "inside a scanline"},
        {"binary PPM of two-byte samples", ReadFixture("ppm/rgb_p6_max1000.ppm"), Cause::UnsupportedVariant,
         Format::Ppm, "two-byte"},
        {"PPM with a letter in its size", ByteWriter().Text("P3 2x 2 255\n").bytes, Cause::BadHeader, Format::Ppm,
         "not a digit"},
        {"PFM cut short", Cut(ReadFixture("pfm/rgb.pfm"), 100), Cause::Truncated, Format::Pfm, "ends early"},
    };
    // Every case goes through the full dispatch with pixel decoding on, must be refused as invalid
    // data, and then must leave a matching cause, reader and detail on record.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::DecodedImage image;
        ASSERT_EQ(qv::DecodeImageFile(&image, c.file.data(), static_cast<std::uint32_t>(c.file.size()), nullptr, true),
                  qv::QVERR_INVALIDDATA);
        const qv::LoadError error = qv::GetLastLoadError();
        EXPECT_EQ(error.cause, c.cause);
        EXPECT_TRUE(error.hasReader);
        EXPECT_EQ(error.reader, c.reader);
        // The detail is matched as a substring, and the whole detail is printed when it is
        // missing.
        EXPECT_NE(std::string(error.detail).find(c.detail), std::string::npos) << error.detail;
    }

    // Bytes that no reader recognises are nobody's refusal, even where a
    // reader without magic looks at them (a DIB header of width 0).
    for (const Bytes& file : {ByteWriter().Text("just some text, no picture\n").bytes,
                              ByteWriter().U32(40).U32(0).U32(1).U16(1).U16(24).Fill(24, 0).bytes}) {
        // Both files must be refused through the same call with decoding on; only the recorded
        // cause and reader differ from the cases above.
        qv::DecodedImage image;
        ASSERT_EQ(qv::DecodeImageFile(&image, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, true),
                  qv::QVERR_INVALIDDATA);
        EXPECT_EQ(qv::GetLastLoadError().cause, Cause::UnknownFormat);
        EXPECT_FALSE(qv::GetLastLoadError().hasReader);
    }
}

}  // namespace
}  // namespace qv

// The DDS, PNG and BMP writers: every format written and read back by our
// readers and by independent ones (ImageMagick's convert, nvtt's
// nvdecompress), the DDS header against the file layout, refusals, and the
// file written in one step.
//
// The layouts below are typed from the published formats (where each
// channel lies in a pixel), never taken from the library's own tables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvane/image/decoded_image.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/pixel/pixel_format.h"
#include "support/prerequisite.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- helpers ---------------------------------------------------------------

Bytes Pattern(std::size_t count, std::uint32_t seed) {
    // Fills count bytes from a linear congruential sequence, keeping the top byte of each state
    // because its high bits vary most. The same seed always gives the same bytes, so distinct
    // seeds keep buffers distinguishable.
    Bytes out(count);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

// Little-endian 32-bit read, as DDS headers store their fields; the top byte is widened first so
// that a value of 0x80 or more is not shifted into an int's sign bit.
std::uint32_t LoadU32(const Bytes& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::string TempFolder() {
    // mkdtemp replaces the X's in place, so the name must be a writable array; if it fails the
    // test is marked failed and /tmp is returned instead.
    char name[] = "/tmp/qv_writer_test_XXXXXX";
    const char* made = ::mkdtemp(name);
    EXPECT_NE(made, nullptr);
    return made != nullptr ? made : "/tmp";
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    // Lists a folder's entries without . and ..; a folder that cannot be opened gives an empty
    // list.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

void RemoveFolder(const std::string& folder) {
    // Removes each entry and then the folder; rmdir succeeds only once the folder is empty, and
    // nested folders are not descended into.
    for (const std::string& name : FolderEntries(folder)) std::remove((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

bool HasProgram(const char* name) {
    // The shell's command -v exits 0 only when it finds the program; all output is discarded.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Scales an n-bit field to 8 bits, rounding.
std::uint8_t ScaleTo8(std::uint32_t value, std::uint32_t max) {
    // Rounds value * 255 / max to the nearest integer: a 5-bit 16 out of 31 gives (4080 + 15) / 31
    // = 132, and 31 gives 255.
    return static_cast<std::uint8_t>((value * 255u + max / 2) / max);
}

std::uint32_t ShiftOf(std::uint32_t mask) {
    // Counts trailing zero bits, so 0xF800 gives 11; a zero mask gives 0 rather than looping
    // forever.
    std::uint32_t shift = 0;
    while (mask != 0 && (mask & 1u) == 0) mask >>= 1, ++shift;
    return shift;
}

std::uint8_t Field8(std::uint32_t pixel, std::uint32_t mask) {
    // Extracts the masked field and scales it to 8 bits: R5G6B5's green mask 0x7E0 shifts by 5 and
    // scales over 63. An absent channel reads as 0.
    if (mask == 0) return 0;
    const std::uint32_t shift = ShiftOf(mask);
    return ScaleTo8((pixel & mask) >> shift, mask >> shift);
}

// --- DDS -------------------------------------------------------------------

// How a format's pixels lie in memory and, for the masked ones, where each
// channel is: red, green, blue (luminance in red) and alpha.
struct DdsCase {
    const char* name;
    D3DFORMAT format;
    char storage;  // 'p' pixels of `unit` bytes, '2' pairs in 4 bytes, 'b' 4 x 4 blocks of `unit` bytes
    // Bytes per pixel for 'p' and per 4 x 4 block for 'b'; the '2' cases set 4, one pixel pair.
    std::uint32_t unit;
    // Bit masks within the little-endian pixel value; all four are zero for formats the colour
    // checks cannot derive from masks.
    std::uint32_t red, green, blue, alpha;
    bool luminance;
    bool imageMagickReads;  // ImageMagick 6 reads this format right (it reads 32-bit pixels as BGRA whatever the masks say)
};

// clang-format off
constexpr DdsCase kDdsCases[] = {
    // name             format                       storage unit red          green        blue         alpha        lum    IM
    {"R8G8B8",          D3DFMT_R8G8B8,               'p',  3,  0xFF0000,    0xFF00,      0xFF,        0,           false, true},
    {"A8R8G8B8",        D3DFMT_A8R8G8B8,             'p',  4,  0xFF0000,    0xFF00,      0xFF,        0xFF000000,  false, true},
    {"X8R8G8B8",        D3DFMT_X8R8G8B8,             'p',  4,  0xFF0000,    0xFF00,      0xFF,        0,           false, true},
    {"R5G6B5",          D3DFMT_R5G6B5,               'p',  2,  0xF800,      0x7E0,       0x1F,        0,           false, true},
    {"X1R5G5B5",        D3DFMT_X1R5G5B5,             'p',  2,  0x7C00,      0x3E0,       0x1F,        0,           false, false},
    {"A1R5G5B5",        D3DFMT_A1R5G5B5,             'p',  2,  0x7C00,      0x3E0,       0x1F,        0x8000,      false, true},
    {"A4R4G4B4",        D3DFMT_A4R4G4B4,             'p',  2,  0xF00,       0xF0,        0xF,         0xF000,      false, true},
    {"R3G3B2",          D3DFMT_R3G3B2,               'p',  1,  0xE0,        0x1C,        0x3,         0,           false, false},
    {"A8",              D3DFMT_A8,                   'p',  1,  0,           0,           0,           0xFF,        false, false},
    {"A8R3G3B2",        D3DFMT_A8R3G3B2,             'p',  2,  0xE0,        0x1C,        0x3,         0xFF00,      false, false},
    {"X4R4G4B4",        D3DFMT_X4R4G4B4,             'p',  2,  0xF00,       0xF0,        0xF,         0,           false, false},
    {"A2B10G10R10",     D3DFMT_A2B10G10R10,          'p',  4,  0x3FF,       0xFFC00,     0x3FF00000,  0xC0000000,  false, false},
    {"A8B8G8R8",        D3DFMT_A8B8G8R8,             'p',  4,  0xFF,        0xFF00,      0xFF0000,    0xFF000000,  false, false},
    {"X8B8G8R8",        D3DFMT_X8B8G8R8,             'p',  4,  0xFF,        0xFF00,      0xFF0000,    0,           false, false},
    {"G16R16",          D3DFMT_G16R16,               'p',  4,  0xFFFF,      0xFFFF0000,  0,           0,           false, false},
    {"A2R10G10B10",     D3DFMT_A2R10G10B10,          'p',  4,  0x3FF00000,  0xFFC00,     0x3FF,       0xC0000000,  false, false},
    {"A8P8",            D3DFMT_A8P8,                 'p',  2,  0,           0,           0,           0,           false, false},
    {"P8",              D3DFMT_P8,                   'p',  1,  0,           0,           0,           0,           false, false},
    {"L8",              D3DFMT_L8,                   'p',  1,  0xFF,        0,           0,           0,           true,  true},
    {"A8L8",            D3DFMT_A8L8,                 'p',  2,  0xFF,        0,           0,           0xFF00,      true,  false},
    {"A4L4",            D3DFMT_A4L4,                 'p',  1,  0xF,         0,           0,           0xF0,        true,  false},
    {"L16",             D3DFMT_L16,                  'p',  2,  0xFFFF,      0,           0,           0,           true,  false},
    {"V8U8",            D3DFMT_V8U8,                 'p',  2,  0,           0,           0,           0,           false, false},
    {"L6V5U5",          D3DFMT_L6V5U5,               'p',  2,  0,           0,           0,           0,           false, false},
    {"X8L8V8U8",        D3DFMT_X8L8V8U8,             'p',  4,  0,           0,           0,           0,           false, false},
    {"Q8W8V8U8",        D3DFMT_Q8W8V8U8,             'p',  4,  0,           0,           0,           0,           false, false},
    {"V16U16",          D3DFMT_V16U16,               'p',  4,  0,           0,           0,           0,           false, false},
    {"A2W10V10U10",     D3DFMT_A2W10V10U10,          'p',  4,  0,           0,           0,           0,           false, false},
    {"UYVY",            D3DFMT_UYVY,                 '2',  4,  0,           0,           0,           0,           false, false},
    {"R8G8_B8G8",       D3DFMT_R8G8_B8G8,            '2',  4,  0,           0,           0,           0,           false, false},
    {"YUY2",            D3DFMT_YUY2,                 '2',  4,  0,           0,           0,           0,           false, false},
    {"G8R8_G8B8",       D3DFMT_G8R8_G8B8,            '2',  4,  0,           0,           0,           0,           false, false},
    {"DXT1",            D3DFMT_DXT1,                 'b',  8,  0,           0,           0,           0,           false, false},
    {"DXT2",            D3DFMT_DXT2,                 'b', 16,  0,           0,           0,           0,           false, false},
    {"DXT3",            D3DFMT_DXT3,                 'b', 16,  0,           0,           0,           0,           false, false},
    {"DXT4",            D3DFMT_DXT4,                 'b', 16,  0,           0,           0,           0,           false, false},
    {"DXT5",            D3DFMT_DXT5,                 'b', 16,  0,           0,           0,           0,           false, false},
    {"D16_LOCKABLE",    D3DFMT_D16_LOCKABLE,         'p',  2,  0,           0,           0,           0,           false, false},
    {"D32F_LOCKABLE",   D3DFMT_D32F_LOCKABLE,        'p',  4,  0,           0,           0,           0,           false, false},
    {"A16B16G16R16",    D3DFMT_A16B16G16R16,         'p',  8,  0,           0,           0,           0,           false, false},
    {"Q16W16V16U16",    D3DFMT_Q16W16V16U16,         'p',  8,  0,           0,           0,           0,           false, false},
    {"R16F",            D3DFMT_R16F,                 'p',  2,  0,           0,           0,           0,           false, false},
    {"G16R16F",         D3DFMT_G16R16F,              'p',  4,  0,           0,           0,           0,           false, false},
    {"A16B16G16R16F",   D3DFMT_A16B16G16R16F,        'p',  8,  0,           0,           0,           0,           false, false},
    {"R32F",            D3DFMT_R32F,                 'p',  4,  0,           0,           0,           0,           false, false},
    {"G32R32F",         D3DFMT_G32R32F,              'p',  8,  0,           0,           0,           0,           false, false},
    {"A32B32G32R32F",   D3DFMT_A32B32G32R32F,        'p', 16,  0,           0,           0,           0,           false, false},
    {"CxV8U8",          D3DFMT_CxV8U8,               'p',  2,  0,           0,           0,           0,           false, false},
    {"ATI1",            D3DFMT_ATI1,                 'b',  8,  0,           0,           0,           0,           false, false},
    {"ATI2",            D3DFMT_ATI2,                 'b', 16,  0,           0,           0,           0,           false, false},
    {"BC4S",            QVFMT_BC4S,                  'b',  8,  0,           0,           0,           0,           false, false},
    {"BC5S",            QVFMT_BC5S,                  'b', 16,  0,           0,           0,           0,           false, false},
    {"BC6H",            QVFMT_BC6H,                  'b', 16,  0,           0,           0,           0,           false, false},
    {"BC6S",            QVFMT_BC6S,                  'b', 16,  0,           0,           0,           0,           false, false},
    {"BC7",             QVFMT_BC7,                   'b', 16,  0,           0,           0,           0,           false, false},
};

// The DXGI number of each format that has one, typed from the DXGI format
// list (the formats of the same bytes; luminance as red, as files carry it).
struct DxgiNumber {
    D3DFORMAT format;
    std::uint32_t plain, srgb;  // srgb 0: none
};
// DXT2 shares DXT3's numbers and DXT4 shares DXT5's: their block bytes are the same, and the
// premultiplied alpha is carried in the alpha mode field instead.
constexpr DxgiNumber kDxgiNumbers[] = {
    {D3DFMT_A8R8G8B8, 87, 91},      {D3DFMT_X8R8G8B8, 88, 93},      {D3DFMT_R5G6B5, 85, 0},
    {D3DFMT_A1R5G5B5, 86, 0},       {D3DFMT_A4R4G4B4, 115, 0},      {D3DFMT_A8, 65, 0},
    {D3DFMT_A2B10G10R10, 24, 0},    {D3DFMT_A8B8G8R8, 28, 29},      {D3DFMT_G16R16, 35, 0},
    {D3DFMT_L8, 61, 0},             {D3DFMT_A8L8, 49, 0},           {D3DFMT_L16, 56, 0},
    {D3DFMT_V8U8, 51, 0},           {D3DFMT_Q8W8V8U8, 31, 0},       {D3DFMT_V16U16, 37, 0},
    {D3DFMT_R8G8_B8G8, 68, 0},      {D3DFMT_YUY2, 107, 0},          {D3DFMT_G8R8_G8B8, 69, 0},
    {D3DFMT_DXT1, 71, 72},          {D3DFMT_DXT2, 74, 75},          {D3DFMT_DXT3, 74, 75},
    {D3DFMT_DXT4, 77, 78},          {D3DFMT_DXT5, 77, 78},          {D3DFMT_D16_LOCKABLE, 55, 0},
    {D3DFMT_D32F_LOCKABLE, 40, 0},  {D3DFMT_A16B16G16R16, 11, 0},   {D3DFMT_Q16W16V16U16, 13, 0},
    {D3DFMT_R16F, 54, 0},           {D3DFMT_G16R16F, 34, 0},        {D3DFMT_A16B16G16R16F, 10, 0},
    {D3DFMT_R32F, 41, 0},           {D3DFMT_G32R32F, 16, 0},        {D3DFMT_A32B32G32R32F, 2, 0},
    {D3DFMT_ATI1, 80, 0},           {D3DFMT_ATI2, 83, 0},           {QVFMT_BC4S, 81, 0},
    {QVFMT_BC5S, 84, 0},            {QVFMT_BC6H, 95, 0},            {QVFMT_BC6S, 96, 0},
    {QVFMT_BC7, 98, 99},
};

// Linear search; nullptr means the format has no DXGI number, so only the legacy header can
// describe it.
const DxgiNumber* FindDxgiNumber(D3DFORMAT format) {
    for (const DxgiNumber& n : kDxgiNumbers)
        if (n.format == format) return &n;
    return nullptr;
}

// Formats the legacy header has no code for.
bool OnlyInTheExtendedHeader(D3DFORMAT format) {
    return format == QVFMT_BC4S || format == QVFMT_BC5S || format == QVFMT_BC6H || format == QVFMT_BC6S ||
           format == QVFMT_BC7;
}

constexpr std::uint32_t kDx10 = 0x30315844;  // "DX10"
constexpr std::size_t kDxgiOffset = 128;  // the extended header's fields follow the first header
// clang-format on

std::uint32_t RowBytes(const DdsCase& c, std::uint32_t width) {
    // Bytes in one memory row: 'b' rounds up to whole 4-pixel blocks (width 6 of DXT5 gives 2
    // blocks, 32 bytes), '2' rounds up to whole pairs of 4 bytes (width 5 gives 12), and 'p' is
    // width times unit.
    if (c.storage == 'b') return (width + 3) / 4 * c.unit;
    if (c.storage == '2') return (width + 1) / 2 * 4;
    return width * c.unit;
}

std::uint32_t MemoryRows(const DdsCase& c, std::uint32_t height) {
    // Block formats hold four pixel rows per memory row, so height 5 gives 2 memory rows.
    return c.storage == 'b' ? (height + 3) / 4 : height;
}

// A picture whose levels (and faces, and slices) point at pattern bytes
// held by the test.
class Picture {
public:
    // Builds elements linked by nextElement, each a chain of faces linked by nextFace, each face a
    // chain of levels linked by nextLevel; top_ is the first level of the first face of the first
    // element.
    Picture(const DdsCase& c, std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint32_t levels,
            std::uint32_t faces, std::uint32_t elements = 1)
        : palette_(Pattern(1024, 99)) {
        DecodedImage* element = &top_;
        for (std::uint32_t e = 0; e < elements; ++e) {
        if (e > 0) element = element->nextElement = new DecodedImage;
        DecodedImage* face = element;
        for (std::uint32_t f = 0; f < faces; ++f) {
            if (f > 0) face = face->nextFace = new DecodedImage;
            DecodedImage* level = face;
            std::uint32_t w = width, h = height, d = depth;
            for (std::uint32_t n = 0; n < levels; ++n) {
                if (n > 0) level = level->nextLevel = new DecodedImage;
                const std::uint32_t row = RowBytes(c, w) + 3;  // padded rows: the writer packs them
                const std::uint32_t slice = row * MemoryRows(c, h);
                // Seeds differ by element, face and level, so a level read back into the wrong
                // place fails the row comparison.
                store_.push_back(Pattern(std::size_t{slice} * d, e * 1000 + f * 100 + n + 1));
                level->format = c.format;
                level->width = w;
                level->height = h;
                level->depth = d;
                level->rowPitch = row;
                level->slicePitch = slice;
                level->pixels = store_.back().data();
                // Every level shares one 1024-byte palette of 256 four-byte entries, which formats
                // without a palette simply ignore.
                level->palette = reinterpret_cast<PALETTEENTRY*>(palette_.data());
                // Each dimension halves and stops at 1, so 6 x 5 gives 3 x 2 and then 1 x 1.
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
                d = d > 1 ? d / 2 : 1;
            }
        }
        }
        // Only the top record carries the resource type: a depth over 1 makes a volume, and
        // exactly six faces make a cube map.
        top_.resourceType = depth > 1 ? D3DRTYPE_VOLUMETEXTURE : faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    }
    DecodedImage& top() { return top_; }
    const Bytes& palette() const { return palette_; }

private:
    Bytes palette_;
    std::vector<Bytes> store_;  // records point into these buffers, which moves keep in place
    DecodedImage top_;
};

// Every row of every slice of `written` equals the same row of `read`.
void ExpectSameRows(const DdsCase& c, const DecodedImage& written, const DecodedImage& read, const std::string& where) {
    ASSERT_EQ(read.width, written.width) << where;
    ASSERT_EQ(read.height, written.height) << where;
    ASSERT_EQ(read.depth, written.depth) << where;
    const std::uint32_t rowBytes = RowBytes(c, written.width);
    // Rows read back are packed while written rows carry three bytes of padding, so only rowBytes
    // of each row are compared.
    EXPECT_EQ(read.rowPitch, rowBytes) << where;
    for (std::uint32_t z = 0; z < written.depth; ++z)
        for (std::uint32_t r = 0; r < MemoryRows(c, written.height); ++r) {
            // Each side steps by its own slice and row pitches, so the padded source and the
            // packed result line up row by row.
            const auto* a = static_cast<const std::uint8_t*>(written.pixels) + z * written.slicePitch + r * written.rowPitch;
            const auto* b = static_cast<const std::uint8_t*>(read.pixels) + z * read.slicePitch + r * read.rowPitch;
            ASSERT_EQ(std::memcmp(a, b, rowBytes), 0) << where << " slice " << z << " row " << r;
        }
}

void ExpectSameChains(const DdsCase& c, const DecodedImage& written, const DecodedImage& read) {
    // Walks both trees in lockstep by element, face and then level; a node missing on the read
    // side stops the check, and a read node left over once the written chain ends is reported as
    // extra.
    const DecodedImage* we = &written;
    const DecodedImage* re = &read;
    for (int e = 0; we != nullptr; ++e, we = we->nextElement, re = re->nextElement) {
    ASSERT_NE(re, nullptr) << c.name << ": element " << e << " is missing";
    const DecodedImage* wf = we;
    const DecodedImage* rf = re;
    for (int f = 0; wf != nullptr; ++f, wf = wf->nextFace, rf = rf->nextFace) {
        ASSERT_NE(rf, nullptr) << c.name << ": face " << f << " is missing";
        const DecodedImage* wl = wf;
        const DecodedImage* rl = rf;
        for (int n = 0; wl != nullptr; ++n, wl = wl->nextLevel, rl = rl->nextLevel) {
            ASSERT_NE(rl, nullptr) << c.name << ": level " << n << " of face " << f << " is missing";
            ExpectSameRows(c, *wl, *rl, std::string(c.name) + " face " + std::to_string(f) + " level " + std::to_string(n));
        }
        EXPECT_EQ(rl, nullptr) << c.name << ": more levels read than written";
    }
    EXPECT_EQ(rf, nullptr) << c.name << ": more faces read than written";
    }
    EXPECT_EQ(re, nullptr) << c.name << ": more elements read than written";
}

// Our reader pairs these two 10-bit formats with each other's masks (the
// legacy pairing of old files); the masks we write are the true ones, which
// the independent readers below confirm.
D3DFORMAT AsOurReaderNamesIt(D3DFORMAT format) {
    // The two names swap, so whichever of the pair is written comes back under the other name, but
    // only through the legacy header.
    if (format == D3DFMT_A2B10G10R10) return D3DFMT_A2R10G10B10;
    if (format == D3DFMT_A2R10G10B10) return D3DFMT_A2B10G10R10;
    return format;
}

TEST(DdsWriter, EveryFormatReadsBackAsWrittenWithItsMipChain) {
    // Guards the table's length, so an entry added or lost shows up here and the fixed indices
    // used below, such as kDdsCases[36] for DXT5, keep naming the intended formats.
    static_assert(std::size(kDdsCases) == 55);
    for (const DdsCase& c : kDdsCases) {
        ASSERT_TRUE(qv::ImageWriterHoldsFormat(ImageFileFormat::Dds, c.format)) << c.name;
        Picture picture(c, 6, 5, 1, 3, 1);  // 6x5, 3x2, 1x1
        // Without the option the legacy header where it can name the format;
        // with it the extended header wherever there is a DXGI number.
        const DxgiNumber* number = FindDxgiNumber(c.format);
        for (const bool askExtended : {false, true}) {
            SCOPED_TRACE(askExtended ? "extended header asked for" : "by default");
            Bytes file;
            ImageWriteOptions options;
            options.ddsExtendedHeader = askExtended;
            ASSERT_EQ(qv::WriteImageToMemory(picture.top(), ImageFileFormat::Dds, &file, options), S_OK) << c.name;
            // The extended header must appear when the format has no legacy code, or when it was
            // asked for and a DXGI number exists; otherwise the FourCC field at offset 84 must not
            // read "DX10".
            const bool extended = OnlyInTheExtendedHeader(c.format) || (askExtended && number != nullptr);
            EXPECT_EQ(LoadU32(file, 84) == kDx10, extended) << c.name;
            if (extended) {
                // number is never null here, because every extended-only format has an entry in
                // kDxgiNumbers.
                EXPECT_EQ(LoadU32(file, kDxgiOffset), number->plain) << c.name;
            }
            if (c.format == D3DFMT_ATI1 || c.format == D3DFMT_ATI2) {
                // By default ATI1 and ATI2 write the format's own value as their FourCC, and
                // switch to the extended header only when it is asked for.
                EXPECT_EQ(LoadU32(file, 84), askExtended ? kDx10 : static_cast<std::uint32_t>(c.format)) << c.name;
            }
            DecodedImage read;
            qv::ImageInfo info{};
            ASSERT_EQ(qv::DecodeImageFile(&read, file.data(), static_cast<std::uint32_t>(file.size()), &info, true),
                      S_OK)
                << c.name;
            EXPECT_EQ(info.fileFormat, ImageFileFormat::Dds) << c.name;
            // A legacy header goes through our reader's 10-bit pairing, while an extended one
            // names the format exactly.
            EXPECT_EQ(read.format, extended ? c.format : AsOurReaderNamesIt(c.format)) << c.name;
            EXPECT_FALSE(read.srgb) << c.name;
            EXPECT_EQ(info.mipLevels, 3u) << c.name;
            EXPECT_EQ(info.arraySize, 1u) << c.name;
            EXPECT_EQ(info.resourceType, D3DRTYPE_TEXTURE) << c.name;
            ExpectSameChains(c, picture.top(), read);
            // Paletted formats must carry all 256 entries through unchanged.
            if (c.format == D3DFMT_P8 || c.format == D3DFMT_A8P8) {
                ASSERT_NE(read.palette, nullptr) << c.name;
                EXPECT_EQ(std::memcmp(read.palette, picture.palette().data(), 1024), 0) << c.name;
            }
        }
    }
}

// Looks up the case for a format; an absent format fails the test and falls back to the first
// entry, so callers still get a usable reference.
const DdsCase& CaseOf(D3DFORMAT format) {
    for (const DdsCase& c : kDdsCases)
        if (c.format == format) return c;
    ADD_FAILURE() << "no case for format " << format;
    return kDdsCases[0];
}

TEST(DdsWriter, ArraysKeepEveryElementInTheExtendedHeader) {
    struct Shape {
        D3DFORMAT format;
        std::uint32_t width, height, levels, faces, elements;
        D3DRESOURCETYPE type;
    } shapes[] = {
        {D3DFMT_A8R8G8B8, 8, 4, 3, 1, 3, D3DRTYPE_TEXTURE},
        {QVFMT_BC7, 16, 16, 5, 6, 2, D3DRTYPE_CUBETEXTURE},
        {D3DFMT_ATI1, 5, 9, 2, 1, 4, D3DRTYPE_TEXTURE},
    };
    for (const Shape& s : shapes) {
        const DdsCase& c = CaseOf(s.format);
        SCOPED_TRACE(c.name);
        Picture picture(c, s.width, s.height, 1, s.levels, s.faces, s.elements);
        Bytes file;
        ASSERT_EQ(qv::WriteImageToMemory(picture.top(), ImageFileFormat::Dds, &file), S_OK);
        // Arrays always need the extended header, even for A8R8G8B8, which the legacy header could
        // otherwise name.
        EXPECT_EQ(LoadU32(file, 84), kDx10);
        EXPECT_EQ(LoadU32(file, kDxgiOffset), FindDxgiNumber(s.format)->plain);
        EXPECT_EQ(LoadU32(file, kDxgiOffset + 4), 3u);  // 2D
        // A misc flag of 4 marks a cube; other shapes leave the field at 0.
        EXPECT_EQ(LoadU32(file, kDxgiOffset + 8), s.faces == 6 ? 4u : 0u);
        // The array size counts elements, not faces: the BC7 cube writes 2 elements of 6 faces
        // each and expects 2.
        EXPECT_EQ(LoadU32(file, kDxgiOffset + 12), s.elements);
        DecodedImage read;
        qv::ImageInfo info{};
        ASSERT_EQ(qv::DecodeImageFile(&read, file.data(), static_cast<std::uint32_t>(file.size()), &info, true), S_OK);
        EXPECT_EQ(info.arraySize, s.elements);
        EXPECT_EQ(info.mipLevels, s.levels);
        EXPECT_EQ(info.resourceType, s.type);
        ExpectSameChains(c, picture.top(), read);
    }
}

TEST(DdsWriter, SrgbPicturesCarryTheirDxgiNumber) {
    for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_DXT1, D3DFMT_DXT2,
                                   D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, QVFMT_BC7}) {
        const DdsCase& c = CaseOf(format);
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qv::ImageWriterHoldsSrgbFormat(ImageFileFormat::Dds, format));
        Picture picture(c, 8, 8, 1, 2, 1);
        // Every level is marked sRGB, and the read-back checks the second level too, so the flag
        // must survive below the top record.
        for (DecodedImage* level = &picture.top(); level != nullptr; level = level->nextLevel) level->srgb = true;
        Bytes file;
        ASSERT_EQ(qv::WriteImageToMemory(picture.top(), ImageFileFormat::Dds, &file), S_OK);
        EXPECT_EQ(LoadU32(file, 84), kDx10);
        // An sRGB picture forces the extended header even without the option, and the file must
        // take the number from the srgb column.
        EXPECT_EQ(LoadU32(file, kDxgiOffset), FindDxgiNumber(format)->srgb);
        // DXT2 and DXT4 are BC2 and BC3 with premultiplied alpha (alpha mode 2).
        const bool premultiplied = format == D3DFMT_DXT2 || format == D3DFMT_DXT4;
        // Offset 16 of the extended header is the alpha mode field.
        EXPECT_EQ(LoadU32(file, kDxgiOffset + 16), premultiplied ? 2u : 0u);
        DecodedImage read;
        qv::ImageInfo info{};
        ASSERT_EQ(qv::DecodeImageFile(&read, file.data(), static_cast<std::uint32_t>(file.size()), &info, true), S_OK);
        EXPECT_TRUE(info.srgb);
        EXPECT_TRUE(read.nextLevel->srgb);
        EXPECT_EQ(read.format, format);
        ExpectSameChains(c, picture.top(), read);
    }
    // These formats have no sRGB number in the table, so the writer must not claim to hold them;
    // the PNG writer reports no sRGB variant even for A8R8G8B8.
    for (const D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_L8, D3DFMT_A16B16G16R16F, D3DFMT_ATI2})
        EXPECT_FALSE(qv::ImageWriterHoldsSrgbFormat(ImageFileFormat::Dds, format)) << format;
    EXPECT_FALSE(qv::ImageWriterHoldsSrgbFormat(ImageFileFormat::Png, D3DFMT_A8R8G8B8));
}

TEST(DdsWriter, CubeMapsAndVolumesKeepEveryFaceLevelAndSlice) {
    const DdsCase& argb = kDdsCases[1];
    const DdsCase& dxt5 = kDdsCases[36];
    ASSERT_EQ(dxt5.format, D3DFMT_DXT5);
    struct Shape { const DdsCase* c; std::uint32_t width, height, depth, levels, faces; D3DRESOURCETYPE type; };
    const Shape shapes[] = {
        {&argb, 8, 8, 1, 3, 6, D3DRTYPE_CUBETEXTURE},
        {&dxt5, 16, 16, 1, 5, 6, D3DRTYPE_CUBETEXTURE},
        {&argb, 8, 4, 4, 3, 1, D3DRTYPE_VOLUMETEXTURE},
        {&dxt5, 8, 8, 3, 2, 1, D3DRTYPE_VOLUMETEXTURE},
    };
    for (const Shape& s : shapes) {
        Picture picture(*s.c, s.width, s.height, s.depth, s.levels, s.faces);
        Bytes file;
        ASSERT_EQ(qv::WriteImageToMemory(picture.top(), ImageFileFormat::Dds, &file), S_OK) << s.c->name;
        DecodedImage read;
        qv::ImageInfo info{};
        ASSERT_EQ(qv::DecodeImageFile(&read, file.data(), static_cast<std::uint32_t>(file.size()), &info, true), S_OK);
        EXPECT_EQ(info.resourceType, s.type) << s.c->name;
        EXPECT_EQ(info.depth, s.depth) << s.c->name;
        EXPECT_EQ(info.mipLevels, s.levels) << s.c->name;
        ExpectSameChains(*s.c, picture.top(), read);
    }
}

TEST(DdsWriter, HeaderFollowsTheFileLayout) {
    // DXT5, 16 x 8, 3 levels: compressed, so a linear size; a mip chain.
    Picture dxt5(kDdsCases[36], 16, 8, 1, 3, 1);
    Bytes file;
    ASSERT_EQ(qv::WriteImageToMemory(dxt5.top(), ImageFileFormat::Dds, &file), S_OK);
    // 128 bytes of magic and header, then 128, 32 and 16 bytes for the three levels.
    EXPECT_EQ(file.size(), 128u + 128 + 32 + 16);  // 4x2 blocks, 2x1, 1x1 of 16 bytes
    EXPECT_EQ(LoadU32(file, 0), 0x20534444u);      // "DDS "
    // Field offsets follow the DDS header: size at 4, flags 8, height 12, width 16, pitch or
    // linear size 20, depth 24, mip count 28, pixel format from 76 (size, flags, FourCC, bit
    // count, four masks), then caps at 108 and caps2 at 112.
    EXPECT_EQ(LoadU32(file, 4), 124u);
    EXPECT_EQ(LoadU32(file, 8), 0x1u | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps height width pf mips linear
    EXPECT_EQ(LoadU32(file, 12), 8u);
    EXPECT_EQ(LoadU32(file, 16), 16u);
    EXPECT_EQ(LoadU32(file, 20), 128u);  // bytes of the top level
    EXPECT_EQ(LoadU32(file, 28), 3u);
    // The pixel format block is 32 bytes, and its flags say a FourCC code follows.
    EXPECT_EQ(LoadU32(file, 76), 32u);
    EXPECT_EQ(LoadU32(file, 80), 0x4u);
    EXPECT_EQ(LoadU32(file, 84), 0x35545844u);  // "DXT5"
    EXPECT_EQ(LoadU32(file, 108), 0x1000u | 0x8 | 0x400000);  // texture, complex, mip map
    // caps2 stays 0 for a plain 2D texture.
    EXPECT_EQ(LoadU32(file, 112), 0u);

    // A2B10G10R10: red in the low ten bits, as the name's order from high to low says.
    Picture tenBits(kDdsCases[11], 3, 2, 1, 1, 1);
    ASSERT_EQ(qv::WriteImageToMemory(tenBits.top(), ImageFileFormat::Dds, &file), S_OK);
    // An uncompressed format gives a row pitch instead of a linear size, and a single level sets
    // no mip-count flag.
    EXPECT_EQ(LoadU32(file, 8), 0x1u | 0x2 | 0x4 | 0x1000 | 0x8);  // a pitch, no mip count
    // The pitch is 3 pixels times 4 bytes, packed even though the picture's rows were padded.
    EXPECT_EQ(LoadU32(file, 20), 12u);
    // Flags for RGB with alpha, then 32 bits a pixel and the red, green, blue and alpha masks in
    // that order.
    EXPECT_EQ(LoadU32(file, 80), 0x41u);
    EXPECT_EQ(LoadU32(file, 88), 32u);
    EXPECT_EQ(LoadU32(file, 92), 0x3FFu);
    EXPECT_EQ(LoadU32(file, 96), 0xFFC00u);
    EXPECT_EQ(LoadU32(file, 100), 0x3FF00000u);
    EXPECT_EQ(LoadU32(file, 104), 0xC0000000u);

    // A cube map names all six faces; a volume its depth.
    Picture cube(kDdsCases[1], 4, 4, 1, 1, 6);
    ASSERT_EQ(qv::WriteImageToMemory(cube.top(), ImageFileFormat::Dds, &file), S_OK);
    EXPECT_EQ(LoadU32(file, 112), 0x200u | 0xFC00);
    Picture volume(kDdsCases[1], 4, 4, 2, 1, 1);
    ASSERT_EQ(qv::WriteImageToMemory(volume.top(), ImageFileFormat::Dds, &file), S_OK);
    // A volume must set the depth flag in the header flags and write its depth, 2, at offset 24.
    EXPECT_EQ(LoadU32(file, 8) & 0x800000u, 0x800000u);
    EXPECT_EQ(LoadU32(file, 24), 2u);
    EXPECT_EQ(LoadU32(file, 112), 0x200000u);
}

// BC4 and BC5 go out with the ATI1 and ATI2 FourCCs, which nvdecompress
// reads: BC4 as grey, BC5 as red and green. Two blocks each, typed from the
// block layout: endpoints 200 and 40 (10 and 250 for BC5's green), every
// index 0 in the first block and 1 in the second.
TEST(DdsWriter, IndependentReadersTakeAti1AndAti2) {
    ASSERT_TRUE(HasProgram("nvdecompress")) << "nvdecompress (libnvtt-bin) is part of the test set-up";
    // 0x49 0x92 0x24 repeated: the 3-bit index 1 sixteen times.
    Bytes ati1 = {200, 40, 0, 0, 0, 0, 0, 0, 200, 40, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
    Bytes ati2 = {200, 40, 0, 0, 0, 0, 0, 0, 10, 250, 0, 0, 0, 0, 0, 0,
                  200, 40, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 10, 250, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
    struct Case {
        const char* name;
        D3DFORMAT format;
        Bytes* blocks;
        std::array<int, 3> left, right;  // red, green, blue of the two blocks
    } cases[] = {
        {"ATI1", D3DFMT_ATI1, &ati1, {200, 200, 200}, {40, 40, 40}},
        {"ATI2", D3DFMT_ATI2, &ati2, {200, 10, 0}, {40, 250, 0}},
    };
    const std::string folder = TempFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage picture;
        picture.format = c.format;
        // 8 x 4 pixels are exactly two blocks in one block row, so rowPitch is the whole block
        // buffer.
        picture.width = 8;
        picture.height = 4;
        picture.depth = 1;
        picture.rowPitch = static_cast<std::uint32_t>(c.blocks->size());
        picture.pixels = c.blocks->data();
        Bytes file;
        ASSERT_EQ(qv::WriteImageToMemory(picture, ImageFileFormat::Dds, &file), S_OK);
        EXPECT_EQ(LoadU32(file, 84), static_cast<std::uint32_t>(c.format));
        Save(folder + "/" + c.name + ".dds", file);
        // The tool writes name.tga beside its input, hence the change into the folder before
        // running it.
        ASSERT_EQ(std::system(("cd '" + folder + "' && nvdecompress '" + c.name + ".dds' >/dev/null 2>&1").c_str()), 0);
        const Bytes tga = Load(folder + "/" + c.name + ".tga");
        DecodedImage read;
        ASSERT_EQ(qv::DecodeImageFile(&read, tga.data(), static_cast<std::uint32_t>(tga.size()), nullptr, true), S_OK);
        // The TGA may decode to 3 or 4 bytes a pixel; either way bytes come in B, G, R order,
        // reversed in the comparison.
        const std::uint32_t size = read.format == D3DFMT_R8G8B8 ? 3 : 4;
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 8; ++x) {
                const auto* bgr = static_cast<const std::uint8_t*>(read.pixels) + y * read.rowPitch + x * size;
                // Columns 0 to 3 lie in the first block and 4 to 7 in the second.
                const std::array<int, 3>& want = x < 4 ? c.left : c.right;
                EXPECT_EQ((std::array<int, 3>{bgr[2], bgr[1], bgr[0]}), want) << x << "," << y;
            }
    }
    RemoveFolder(folder);
}

// Pillow reads the extended header for R8G8B8A8 and BC7: our files give it
// the pixels written (BC7: the blocks of bc7enc's file, decoded as Pillow
// decodes that file), and the sRGB numbers its gamma of 1 / 2.2.
TEST(DdsWriter, PillowReadsTheExtendedHeader) {
    const std::string python = "/usr/bin/python3";  // Debian's, with python3-pil
    ASSERT_EQ(std::system((python + " -c 'import PIL.DdsImagePlugin' 2>/dev/null").c_str()), 0)
        << "Pillow (python3-pil) is part of the test set-up";
    const std::string folder = TempFolder();
    Picture rgba(CaseOf(D3DFMT_A8B8G8R8), 7, 3, 1, 1, 1);
    // A8B8G8R8 lies in memory as R, G, B, A bytes, the order of Pillow's RGBA output, so the
    // expected hex is the written rows themselves: 28 bytes a row, skipping the three padding
    // bytes of each pitch.
    const auto* pixels = static_cast<const std::uint8_t*>(rgba.top().pixels);
    std::string rgbaHex;
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 7 * 4; ++x) {
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", pixels[y * rgba.top().rowPitch + x]);
            rgbaHex += hex;
        }
    ImageWriteOptions dx10;
    dx10.ddsExtendedHeader = true;
    Bytes file;
    // Without sRGB the extended header must be asked for; with sRGB the default write chooses it,
    // giving a pair of files that differ only in their DXGI number.
    ASSERT_EQ(qv::WriteImageToMemory(rgba.top(), ImageFileFormat::Dds, &file, dx10), S_OK);
    Save(folder + "/rgba.dds", file);
    rgba.top().srgb = true;
    ASSERT_EQ(qv::WriteImageToMemory(rgba.top(), ImageFileFormat::Dds, &file), S_OK);
    Save(folder + "/rgba_srgb.dds", file);

    // A BC7 fixture in an extended header is decoded to its blocks and written again; Pillow's
    // reading of the fixture itself, the fifth output line, is the reference for both rewrites.
    const std::string original = std::string(QV_TEST_DATA_DIR) + "/readers/dds/bc7_dx10.dds";
    const Bytes bc7 = Load(original);
    DecodedImage blocks;
    ASSERT_EQ(qv::DecodeImageFile(&blocks, bc7.data(), static_cast<std::uint32_t>(bc7.size()), nullptr, true), S_OK);
    ASSERT_EQ(qv::WriteImageToMemory(blocks, ImageFileFormat::Dds, &file), S_OK);
    Save(folder + "/bc7.dds", file);
    blocks.srgb = true;
    ASSERT_EQ(qv::WriteImageToMemory(blocks, ImageFileFormat::Dds, &file), S_OK);
    Save(folder + "/bc7_srgb.dds", file);

    // One line a file: mode, width, height, gamma (or -), pixel bytes in hex.
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "for name in sys.argv[1:]:\n"
        "    im = Image.open(name); im.load()\n"
        "    print(im.mode, im.size[0], im.size[1], round(im.info['gamma'], 4) if 'gamma' in im.info else '-',"
        " im.tobytes().hex())\n";
    Save(folder + "/read.py", Bytes(script.begin(), script.end()));
    // stderr goes into seen.txt too, so a failing run prints Pillow's own message.
    ASSERT_EQ(std::system(("cd '" + folder + "' && " + python + " read.py rgba.dds rgba_srgb.dds bc7.dds bc7_srgb.dds '" +
                           original + "' > seen.txt 2>&1")
                              .c_str()),
              0)
        << std::string(Load(folder + "/seen.txt").begin(), Load(folder + "/seen.txt").end());
    const Bytes seenBytes = Load(folder + "/seen.txt");
    std::vector<std::string> lines;
    std::string line;
    // Splits the output on newlines; each print ends with one, so five files give exactly five
    // lines.
    for (const std::uint8_t c : seenBytes) {
        if (c == '\n') lines.push_back(line), line.clear();
        else line += static_cast<char>(c);
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "RGBA 7 3 - " + rgbaHex);
    // The sRGB file must report a gamma of 1 / 2.2 rounded to four places, while the plain file
    // reports none.
    EXPECT_EQ(lines[1], "RGBA 7 3 0.4545 " + rgbaHex);
    // The reference pixels are the last space-separated field of the fixture's line.
    const std::string bc7Pixels = lines[4].substr(lines[4].rfind(' ') + 1);
    EXPECT_EQ(lines[2], "RGBA 37 23 - " + bc7Pixels);
    EXPECT_EQ(lines[3], "RGBA 37 23 0.4545 " + bc7Pixels);
    RemoveFolder(folder);
}

TEST(ImageWriters, RefuseRecordsTheyCannotWrite) {
    // out starts non-empty, so each refusal must also leave it empty besides returning
    // D3DERR_INVALIDCALL.
    const auto refused = [](DecodedImage& image, ImageFileFormat container, const char* what) {
        Bytes out = {1, 2, 3};
        EXPECT_EQ(qv::WriteImageToMemory(image, container, &out), D3DERR_INVALIDCALL) << what;
        EXPECT_TRUE(out.empty()) << what;
    };
    {
        Picture p(kDdsCases[1], 4, 4, 1, 1, 1);
        p.top().format = qv::FMT_A16L16;
        refused(p.top(), ImageFileFormat::Dds, "a format DDS cannot hold");
        p.top().format = D3DFMT_DXT1;
        refused(p.top(), ImageFileFormat::Png, "DXT1 in a PNG file");
        p.top().format = D3DFMT_L8;
        refused(p.top(), ImageFileFormat::Bmp, "L8 in a BMP file");
        p.top().format = D3DFMT_A8R8G8B8;
        refused(p.top(), ImageFileFormat::Jpg, "a container without a writer");
        // Four pixels of four bytes need 16 bytes a row; 15 is one short.
        p.top().rowPitch = 15;
        refused(p.top(), ImageFileFormat::Dds, "rows shorter than the width");
        refused(p.top(), ImageFileFormat::Png, "rows shorter than the width");
        refused(p.top(), ImageFileFormat::Bmp, "rows shorter than the width");
        p.top().rowPitch = 16;
        p.top().pixels = nullptr;
        refused(p.top(), ImageFileFormat::Dds, "no pixels");
        refused(p.top(), ImageFileFormat::Png, "no pixels");
    }
    {
        Picture p(kDdsCases[1], 8, 8, 1, 3, 1);
        // The second level of an 8 x 8 picture must be 4 wide; 3 breaks the halving.
        p.top().nextLevel->width = 3;
        refused(p.top(), ImageFileFormat::Dds, "a level that is not half the one above");
    }
    {
        // A DDS face chain is one face or a full cube of six, so two must be refused.
        Picture p(kDdsCases[1], 4, 4, 1, 1, 2);
        refused(p.top(), ImageFileFormat::Dds, "two faces");
    }
    {
        Picture p(kDdsCases[1], 4, 4, 1, 1, 6);
        refused(p.top(), ImageFileFormat::Png, "a cube map in a PNG file");
    }
    {
        Picture p(kDdsCases[1], 4, 4, 1, 2, 6);
        // Changes the second level of the third face, so the check must reach beyond the top level
        // and the first face.
        p.top().nextFace->nextFace->nextLevel->format = D3DFMT_X8R8G8B8;
        refused(p.top(), ImageFileFormat::Dds, "a level of another format");
    }
    {
        Picture p(kDdsCases[3], 4, 4, 1, 1, 1);  // R5G6B5
        p.top().srgb = true;
        refused(p.top(), ImageFileFormat::Dds, "sRGB R5G6B5, which no DXGI number holds");
    }
    {
        // R8G8B8 has no DXGI number, and an array needs the extended header, which requires one.
        Picture p(kDdsCases[0], 4, 4, 1, 1, 1, 2);  // R8G8B8
        refused(p.top(), ImageFileFormat::Dds, "an array of a format without a DXGI number");
        p.top().format = p.top().nextElement->format = D3DFMT_A8R8G8B8;
        refused(p.top(), ImageFileFormat::Png, "an array in a PNG file");
        refused(p.top(), ImageFileFormat::Bmp, "an array in a BMP file");
        p.top().nextElement->width = 3;
        refused(p.top(), ImageFileFormat::Dds, "elements of different sizes");
    }
    {
        Picture p(kDdsCases[1], 4, 4, 2, 1, 1, 2);
        refused(p.top(), ImageFileFormat::Dds, "an array of volumes");
    }
    {
        Picture p(kDdsCases[1], 4, 4, 1, 1, 6, 2);
        // The second element's fifth face; cutting off the sixth leaves a cube of five faces, and
        // relinking it afterwards restores the chain the picture was built with.
        DecodedImage* fifth = p.top().nextElement->nextFace->nextFace->nextFace->nextFace;
        DecodedImage* sixth = fifth->nextFace;
        fifth->nextFace = nullptr;
        refused(p.top(), ImageFileFormat::Dds, "a cube map of five faces in an array");
        fifth->nextFace = sixth;  // the picture releases it
    }
    {
        Picture p(kDdsCases[17], 4, 4, 1, 1, 1);  // P8
        p.top().palette = nullptr;
        refused(p.top(), ImageFileFormat::Dds, "P8 without a palette");
        refused(p.top(), ImageFileFormat::Png, "P8 without a palette");
    }
}

// What an 8-bit reader should see at pixel `index` of a masked format.
std::array<std::uint8_t, 4> ExpectedRgba8(const DdsCase& c, const std::uint8_t* pixels, std::uint32_t index) {
    // Assembles the pixel from unit little-endian bytes and applies the case's masks: an X1R5G5B5
    // value of 0x7FFF gives 255, 255, 255, with alpha 255 because its alpha mask is 0.
    std::uint32_t p = 0;
    for (std::uint32_t b = 0; b < c.unit; ++b) p |= static_cast<std::uint32_t>(pixels[index * c.unit + b]) << (8 * b);
    std::array<std::uint8_t, 4> rgba = {Field8(p, c.red), Field8(p, c.green), Field8(p, c.blue),
                                        c.alpha != 0 ? Field8(p, c.alpha) : std::uint8_t{255}};
    // Luminance formats keep the grey level in the red mask, copied here to green and blue as an
    // RGB reader shows it.
    if (c.luminance) rgba[1] = rgba[2] = rgba[0];
    return rgba;
}

// A step of one either way absorbs rounding differences between readers' scaling.
bool Near(int a, int b) { return std::abs(a - b) <= 1; }

TEST(DdsWriter, IndependentReadersSeeTheColoursWritten) {
    const bool magick = HasProgram("convert");
    const bool nvtt = HasProgram("nvdecompress");
    QV_REQUIRE(magick && nvtt, "ImageMagick's convert and nvdecompress");
    const std::string folder = TempFolder();
    constexpr std::uint32_t kWidth = 7, kHeight = 3;
    for (const DdsCase& c : kDdsCases) {
        // Skips the formats with neither a red nor an alpha mask (compressed, paletted, paired,
        // signed and float), whose colours ExpectedRgba8 cannot derive; A8 is kept for its alpha
        // mask.
        if (c.red == 0 && c.alpha == 0) continue;  // not a masked colour format
        Picture picture(c, kWidth, kHeight, 1, 1, 1);
        Bytes file;
        ASSERT_EQ(qv::WriteImageToMemory(picture.top(), ImageFileFormat::Dds, &file), S_OK);
        const std::string dds = folder + "/" + c.name + ".dds";
        Save(dds, file);
        const auto* pixels = static_cast<const std::uint8_t*>(picture.top().pixels);
        const auto expected = [&](std::uint32_t x, std::uint32_t y) {
            // Reads row y at its padded pitch and gives what an 8-bit reader should show at column
            // x.
            return ExpectedRgba8(c, pixels + y * picture.top().rowPitch, x);
        };
        if (magick && c.imageMagickReads) {
            const std::string raw = folder + "/" + c.name + ".rgba";
            // convert writes raw 8-bit RGBA, four bytes a pixel with no header, so the size alone
            // checks the dimensions.
            ASSERT_EQ(std::system(("convert '" + dds + "' -depth 8 'rgba:" + raw + "' 2>/dev/null").c_str()), 0)
                << c.name;
            const Bytes rgba = Load(raw);
            ASSERT_EQ(rgba.size(), kWidth * kHeight * 4u) << c.name;
            // Alpha is compared only when the format has an alpha mask; otherwise just red, green
            // and blue.
            for (std::uint32_t y = 0; y < kHeight; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x)
                    for (int k = 0; k < (c.alpha != 0 ? 4 : 3); ++k)
                        ASSERT_TRUE(Near(rgba[(y * kWidth + x) * 4 + k], expected(x, y)[k]))
                            << c.name << " (ImageMagick) pixel " << x << "," << y << " channel " << k << ": "
                            << int(rgba[(y * kWidth + x) * 4 + k]) << " for " << int(expected(x, y)[k]);
        }
        if (nvtt && !c.luminance) {  // nvdecompress does not spread luminance over the colour channels
            ASSERT_EQ(std::system(("cd '" + folder + "' && nvdecompress '" + c.name + ".dds' >/dev/null 2>&1").c_str()),
                      0)
                << c.name;
            // The tool's TGA is decoded by our own reader, then checked against the masks'
            // colours.
            const Bytes tga = Load(folder + "/" + c.name + ".tga");
            DecodedImage read;
            ASSERT_EQ(qv::DecodeImageFile(&read, tga.data(), static_cast<std::uint32_t>(tga.size()), nullptr, true),
                      S_OK)
                << c.name;
            ASSERT_TRUE(read.format == D3DFMT_A8R8G8B8 || read.format == D3DFMT_X8R8G8B8 ||
                        read.format == D3DFMT_R8G8B8)
                << c.name;
            const std::uint32_t size = read.format == D3DFMT_R8G8B8 ? 3 : 4;
            for (std::uint32_t y = 0; y < kHeight; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x) {
                    const auto* bgra = static_cast<const std::uint8_t*>(read.pixels) + y * read.rowPitch + x * size;
                    // A 3-byte pixel has no alpha byte, so it is taken as 255.
                    const std::array<int, 4> seen = {bgra[2], bgra[1], bgra[0], size == 4 ? bgra[3] : 255};
                    // Alpha where the tool wrote it: it writes 24-bit files for some alpha formats.
                    const bool alpha = c.alpha != 0 && read.format == D3DFMT_A8R8G8B8;
                    for (int k = 0; k < (alpha ? 4 : 3); ++k)
                        ASSERT_TRUE(Near(seen[k], expected(x, y)[k]))
                            << c.name << " (nvdecompress) pixel " << x << "," << y << " channel " << k << ": "
                            << seen[k] << " for " << int(expected(x, y)[k]);
                }
        }
    }
    RemoveFolder(folder);
}

// --- PNG and BMP -------------------------------------------------------------

// Where each channel's sample lies in a pixel: sample index of red, green,
// blue and alpha (-1: none), samples of `sampleBytes` little-endian bytes.
struct SampleLayout {
    const char* name;
    D3DFORMAT format;
    // pixelBytes is a whole pixel's stride and sampleBytes one channel's, 1 or 2; a channel index
    // times sampleBytes gives its byte offset, so X8R8G8B8's memory order B, G, R, X puts red at
    // index 2.
    std::uint32_t pixelBytes;
    std::uint32_t sampleBytes;
    int red, green, blue, alpha;  // for grey formats red is the grey sample
    bool grey;
};

// clang-format off
constexpr SampleLayout kSampleLayouts[] = {
    // name              format                 bytes sample  red green blue alpha grey
    {"L8",               D3DFMT_L8,             1,    1,      0,  -1,   -1,  -1,   true},
    {"A8L8",             D3DFMT_A8L8,           2,    1,      0,  -1,   -1,   1,   true},
    {"L16",              D3DFMT_L16,            2,    2,      0,  -1,   -1,  -1,   true},
    {"A16L16",           qv::FMT_A16L16,        4,    2,      0,  -1,   -1,   1,   true},
    {"R8G8B8",           D3DFMT_R8G8B8,         3,    1,      2,   1,    0,  -1,   false},
    {"X8R8G8B8",         D3DFMT_X8R8G8B8,       4,    1,      2,   1,    0,  -1,   false},
    {"X8B8G8R8",         D3DFMT_X8B8G8R8,       4,    1,      0,   1,    2,  -1,   false},
    {"R16G16B16",        qv::FMT_R16G16B16,     6,    2,      2,   1,    0,  -1,   false},
    {"A8R8G8B8",         D3DFMT_A8R8G8B8,       4,    1,      2,   1,    0,   3,   false},
    {"A8B8G8R8",         D3DFMT_A8B8G8R8,       4,    1,      0,   1,    2,   3,   false},
    {"A16B16G16R16",     D3DFMT_A16B16G16R16,   8,    2,      0,   1,    2,   3,   false},
    {"P8",               D3DFMT_P8,             1,    1,      0,  -1,   -1,  -1,   false},
};
// clang-format on

const SampleLayout* FindSampleLayout(D3DFORMAT format) {
    for (const SampleLayout& layout : kSampleLayouts)
        if (layout.format == format) return &layout;
    return nullptr;
}

// Red, green, blue, alpha of a pixel on a 16-bit scale (8-bit samples
// repeated, as v * 257).
std::array<std::uint32_t, 4> Rgba16(const SampleLayout& layout, const std::uint8_t* pixel, const PALETTEENTRY* palette) {
    // An index of -1 reads as 0xFFFF, full scale, which makes absent alpha opaque; 8-bit samples
    // times 257 map 255 to 65535 exactly.
    const auto sample = [&](int index) -> std::uint32_t {
        if (index < 0) return 0xFFFF;
        const std::uint8_t* s = pixel + index * layout.sampleBytes;
        return layout.sampleBytes == 2 ? static_cast<std::uint32_t>(s[0] | s[1] << 8) : s[0] * 257u;
    };
    if (layout.format == D3DFMT_P8) {
        const PALETTEENTRY& e = palette[pixel[0]];
        return {e.peRed * 257u, e.peGreen * 257u, e.peBlue * 257u, e.peFlags * 257u};
    }
    // Grey layouts repeat their one grey sample as red, green and blue.
    if (layout.grey) return {sample(layout.red), sample(layout.red), sample(layout.red), sample(layout.alpha)};
    return {sample(layout.red), sample(layout.green), sample(layout.blue), sample(layout.alpha)};
}

// Writes a picture of every layout `container` holds and checks that our
// reader, and ImageMagick when installed, see the same pixels.
void CheckRoundTrips(ImageFileFormat container, const char* extension) {
    const bool magick = HasProgram("convert");
    const std::string folder = TempFolder();
    constexpr std::uint32_t kWidth = 5, kHeight = 3;
    Bytes palette = Pattern(1024, 7);
    // Steps of 12 bytes set the flags byte of every third entry to 0xFF, so the palette mixes
    // opaque and translucent entries.
    for (std::size_t i = 0; i < 1024; i += 4 * 3) palette[i + 3] = 0xFF;  // some opaque entries, some not
    int written = 0;
    for (const SampleLayout& layout : kSampleLayouts) {
        // Layouts the container cannot hold are skipped; written counts the rest so the final
        // check catches a container that accepts none.
        if (!qv::ImageWriterHoldsFormat(container, layout.format)) continue;
        ++written;
        // Two padding bytes a row check that the writer steps by rowPitch rather than assuming
        // packed rows.
        const std::uint32_t pitch = kWidth * layout.pixelBytes + 2;
        const Bytes pixels = Pattern(std::size_t{pitch} * kHeight, 31);
        DecodedImage image;
        image.format = layout.format;
        image.width = kWidth;
        image.height = kHeight;
        image.depth = 1;
        image.rowPitch = pitch;
        image.pixels = const_cast<std::uint8_t*>(pixels.data());
        image.palette = reinterpret_cast<PALETTEENTRY*>(palette.data());
        Bytes file;
        ASSERT_EQ(qv::WriteImageToMemory(image, container, &file), S_OK) << layout.name;
        const auto expected = [&](std::uint32_t x, std::uint32_t y) {
            // Expected colours come from the source bytes on the 16-bit scale, so a read-back of a
            // different depth or layout can be compared directly.
            auto rgba = Rgba16(layout, pixels.data() + y * pitch + x * layout.pixelBytes, image.palette);
            return rgba;
        };

        DecodedImage read;
        ASSERT_EQ(qv::DecodeImageFile(&read, file.data(), static_cast<std::uint32_t>(file.size()), nullptr, true), S_OK)
            << layout.name;
        // The reader may return another layout than the one written, such as another channel
        // order, so its own layout is looked up and both sides compare as 16-bit RGBA.
        const SampleLayout* readLayout = FindSampleLayout(read.format);
        ASSERT_NE(readLayout, nullptr) << layout.name << " reads back as format " << read.format;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                ASSERT_EQ(Rgba16(*readLayout, static_cast<const std::uint8_t*>(read.pixels) + y * read.rowPitch +
                                                  x * readLayout->pixelBytes,
                                 read.palette),
                          expected(x, y))
                    << layout.name << " pixel " << x << "," << y;

        // Without ImageMagick only our own reader is checked for this layout.
        if (!magick) continue;
        const std::string path = folder + "/" + layout.name + extension;
        Save(path, file);
        const std::string raw = folder + "/" + layout.name + ".rgba";
        // -depth 16 with -endian LSB gives four little-endian 16-bit words a pixel, 8 bytes, on
        // the same scale as Rgba16.
        ASSERT_EQ(std::system(("convert '" + path + "' -depth 16 -endian LSB 'rgba:" + raw + "' 2>/dev/null").c_str()), 0)
            << layout.name;
        const Bytes rgba = Load(raw);
        ASSERT_EQ(rgba.size(), kWidth * kHeight * 8u) << layout.name;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = &rgba[(y * kWidth + x) * 8];
                const auto word = [p](int k) { return static_cast<std::uint32_t>(p[2 * k] | p[2 * k + 1] << 8); };
                const std::array<std::uint32_t, 4> seen = {word(0), word(1), word(2), word(3)};
                EXPECT_EQ(seen, expected(x, y)) << layout.name << " (ImageMagick) pixel " << x << "," << y;
            }
    }
    EXPECT_GT(written, 0);
    RemoveFolder(folder);
}

TEST(PngWriter, EveryLayoutReadsBackWithTheSamePixels) { CheckRoundTrips(ImageFileFormat::Png, ".png"); }

TEST(BmpWriter, EveryLayoutReadsBackWithTheSamePixels) { CheckRoundTrips(ImageFileFormat::Bmp, ".bmp"); }

TEST(ImageWriters, FileIsReplacedWholeAndFailuresLeaveNothingBehind) {
    const std::string folder = TempFolder();
    const std::string path = folder + "/picture.png";
    // Existing content makes the test show that the write replaces the file rather than adding to
    // it.
    Save(path, {'o', 'l', 'd'});
    Bytes pixels = Pattern(4 * 4 * 4, 5);
    DecodedImage image;
    image.format = D3DFMT_A8R8G8B8;
    image.width = 4;
    image.height = 4;
    image.depth = 1;
    image.rowPitch = 16;
    image.pixels = pixels.data();

    ASSERT_EQ(qv::WriteImageToFile(image, ImageFileFormat::Png, path.c_str()), S_OK);
    Bytes expected;
    // The same picture written to memory is the reference for the file's bytes.
    ASSERT_EQ(qv::WriteImageToMemory(image, ImageFileFormat::Png, &expected), S_OK);
    EXPECT_EQ(Load(path), expected);
    // Only picture.png may remain in the folder, so no side file may be left after a successful
    // write.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"picture.png"});

    image.format = D3DFMT_DXT1;  // PNG cannot hold it: the old file stays
    // The refusal comes before the disk is touched: the file still holds the previous write.
    EXPECT_EQ(qv::WriteImageToFile(image, ImageFileFormat::Png, path.c_str()), D3DERR_INVALIDCALL);
    EXPECT_EQ(Load(path), expected);
    image.format = D3DFMT_A8R8G8B8;
    // A missing parent folder gives E_FAIL, and the listing after it shows nothing new was
    // created.
    EXPECT_EQ(qv::WriteImageToFile(image, ImageFileFormat::Png, (folder + "/missing/picture.png").c_str()), E_FAIL);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"picture.png"});
    RemoveFolder(folder);
}

}  // namespace
}  // namespace qv

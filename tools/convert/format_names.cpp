/*
 * Maps pixel formats to and from the names the tools show and take. kNames holds one shown name
 * per format, and FormatName, FormatNamesWithAliases and KnownFormats all walk it in order;
 * kOtherNames only adds names that FormatByName accepts and the list shows in parentheses. Lookups
 * are linear scans with a case-insensitive byte comparison.
 */
#include "format_names.h"

#include <cctype>

#include "quorvane/image/decoded_image.h"

namespace qv::tools {
namespace {

// One table entry: the name without the "D3DFMT_" prefix and the code it stands for.
struct NamedFormat {
    const char* name;
    D3DFORMAT format;
};

// Every Direct3D format of the pixel format table, in its order.
#define QV_FORMAT(name) {#name, D3DFMT_##name},
// The macro makes both the string and the D3DFMT_ constant from one token, so a macro entry's name
// always matches its constant's suffix.
constexpr NamedFormat kNames[] = {
    QV_FORMAT(R8G8B8) QV_FORMAT(A8R8G8B8) QV_FORMAT(X8R8G8B8) QV_FORMAT(R5G6B5) QV_FORMAT(X1R5G5B5)
    QV_FORMAT(A8P8) QV_FORMAT(P8) QV_FORMAT(A1R5G5B5) QV_FORMAT(A4R4G4B4) QV_FORMAT(R3G3B2) QV_FORMAT(A8)
    QV_FORMAT(A8R3G3B2) QV_FORMAT(X4R4G4B4) QV_FORMAT(A2B10G10R10) QV_FORMAT(A8B8G8R8) QV_FORMAT(X8B8G8R8)
    QV_FORMAT(G16R16) QV_FORMAT(A2R10G10B10) QV_FORMAT(A16B16G16R16) QV_FORMAT(L8) QV_FORMAT(A8L8)
    QV_FORMAT(A4L4) QV_FORMAT(L16) QV_FORMAT(V8U8) QV_FORMAT(L6V5U5) QV_FORMAT(X8L8V8U8) QV_FORMAT(Q8W8V8U8)
    QV_FORMAT(V16U16) QV_FORMAT(A2W10V10U10) QV_FORMAT(Q16W16V16U16) QV_FORMAT(CxV8U8) QV_FORMAT(UYVY)
    QV_FORMAT(R8G8_B8G8) QV_FORMAT(YUY2) QV_FORMAT(G8R8_G8B8) QV_FORMAT(DXT1) QV_FORMAT(DXT2) QV_FORMAT(DXT3)
    QV_FORMAT(DXT4) QV_FORMAT(DXT5) QV_FORMAT(D16_LOCKABLE) QV_FORMAT(D32F_LOCKABLE) QV_FORMAT(D32)
    QV_FORMAT(D15S1) QV_FORMAT(D24S8) QV_FORMAT(D16) QV_FORMAT(D24X8) QV_FORMAT(D24X4S4) QV_FORMAT(D24FS8)
    QV_FORMAT(R16F) QV_FORMAT(G16R16F) QV_FORMAT(A16B16G16R16F) QV_FORMAT(R32F) QV_FORMAT(G32R32F)
    QV_FORMAT(A32B32G32R32F)
    // The one- and two-channel block formats by their FourCCs, and the
    // formats only DDS files with the extended header hold.
    QV_FORMAT(ATI1) QV_FORMAT(ATI2) {"BC4S", QVFMT_BC4S}, {"BC5S", QVFMT_BC5S}, {"BC6H", QVFMT_BC6H},
    {"BC6S", QVFMT_BC6S}, {"BC7", QVFMT_BC7},
};
#undef QV_FORMAT
// Adding or removing an entry breaks the build until this count is changed with it.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 62, "one name per format of the table");

// Further names taken (never shown): the block-compression numbers of the
// formats above, the FourCCs other tools and we give them, and the names of
// the channels in memory order (red first in "RGBA8": the bytes R, G, B, A)
// that newer APIs use.
constexpr NamedFormat kOtherNames[] = {
    {"BC1", D3DFMT_DXT1}, {"BC2", D3DFMT_DXT3}, {"BC3", D3DFMT_DXT5}, {"BC4", D3DFMT_ATI1}, {"BC4U", D3DFMT_ATI1},
    {"BC5", D3DFMT_ATI2}, {"BC5U", D3DFMT_ATI2}, {"BC6", QVFMT_BC6H}, {"BC6U", QVFMT_BC6H}, {"BC7U", QVFMT_BC7},
    {"RGBA8", D3DFMT_A8B8G8R8}, {"RGBX8", D3DFMT_X8B8G8R8}, {"BGRA8", D3DFMT_A8R8G8B8},
    {"BGRX8", D3DFMT_X8R8G8B8}, {"BGR8", D3DFMT_R8G8B8}, {"B5G6R5", D3DFMT_R5G6B5},
    {"BGR5A1", D3DFMT_A1R5G5B5}, {"BGRA4", D3DFMT_A4R4G4B4}, {"RGB10A2", D3DFMT_A2B10G10R10},
    {"RG16", D3DFMT_G16R16}, {"RGBA16", D3DFMT_A16B16G16R16}, {"RG16F", D3DFMT_G16R16F},
    {"RGBA16F", D3DFMT_A16B16G16R16F}, {"RG32F", D3DFMT_G32R32F}, {"RGBA32F", D3DFMT_A32B32G32R32F},
};

// Compares byte by byte after toupper, casting to unsigned char first as toupper requires; strings
// of different length never match.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

const char* FormatName(D3DFORMAT format) {
    // Internal codes are first mapped to their closest external format, so they print with that
    // format's name; a code without an entry yields null.
    const D3DFORMAT shown = ClosestExternalFormat(format);
    for (const NamedFormat& entry : kNames)
        if (entry.format == shown) return entry.name;
    return nullptr;
}

D3DFORMAT FormatByName(std::string_view name) {
    constexpr std::string_view kPrefix = "D3DFMT_";
    // The prefix is stripped in any case, but only when something follows it: "d3dfmt_dxt1"
    // becomes "dxt1", while "D3DFMT_" alone is kept and matches nothing.
    if (name.size() > kPrefix.size() && EqualIgnoringCase(name.substr(0, kPrefix.size()), kPrefix))
        name.remove_prefix(kPrefix.size());
    for (const NamedFormat& entry : kNames)
        if (EqualIgnoringCase(entry.name, name)) return entry.format;
    // An alias returns its entry's format: "bc3" gives D3DFMT_DXT5.
    for (const NamedFormat& entry : kOtherNames)
        if (EqualIgnoringCase(entry.name, name)) return entry.format;
    return D3DFMT_UNKNOWN;
}

std::vector<std::string> FormatNamesWithAliases() {
    std::vector<std::string> lines;
    for (const NamedFormat& entry : kNames) {
        std::string line = entry.name;
        std::string aliases;
        for (const NamedFormat& other : kOtherNames)
            if (other.format == entry.format) aliases += std::string(aliases.empty() ? "" : ", ") + other.name;
        if (!aliases.empty()) line += " (" + aliases + ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<D3DFORMAT> KnownFormats() {
    std::vector<D3DFORMAT> formats;
    // Only kNames is walked, so the order and count match FormatNamesWithAliases line for line.
    for (const NamedFormat& entry : kNames) formats.push_back(entry.format);
    return formats;
}

}  // namespace qv::tools

// quorvane-info: describes picture files, one line each:
//   NAME: CONTAINER, FORMAT, W x H [x D], N mip level(s), texture|cube map|volume[ array of N][, sRGB][, DXGI format N]
// (the DXGI format of DDS files with the extended header). A file that cannot
// be described gets one line on standard error with the reason, which names
// the DXGI format or FourCC of a DDS file of a kind we do not read.
// Exit status 0 when every file was described, 1 when any could not be, 2
// for a usage error.
#include <cstdio>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "format_names.h"
#include "library_messages.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/image/load_error.h"

namespace {

constexpr char kUsage[] =
    "usage: quorvane-info FILE...\n"
    "Describes each picture: container, pixel format, size, mip levels, resource type, array\n"
    "elements and sRGB mark, and for DDS files with the extended header their DXGI format.\n";

const char* ResourceName(D3DRESOURCETYPE type) {
    switch (type) {
    case D3DRTYPE_CUBETEXTURE: return "cube map";
    case D3DRTYPE_VOLUMETEXTURE: return "volume";
    default: return "texture";
    }
}

// The DXGI format number of a DDS file with the extended header ("DX10" in
// the FourCC field, the number right after the first header); -1 otherwise.
long long DxgiFormatOf(const std::vector<std::uint8_t>& bytes) {
    auto u32 = [&bytes](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 132 || u32(0) != MakeFourCC('D', 'D', 'S', ' ') || u32(84) != MakeFourCC('D', 'X', '1', '0'))
        return -1;
    return u32(128);
}

bool Describe(const std::string& path, std::string* line, std::string* reason) {
    std::vector<std::uint8_t> bytes;
    if (!qv::tools::ReadFileBytes(path, &bytes, reason)) return false;
    if (bytes.empty()) return *reason = "not a picture of a known format (empty file)", false;
    qv::DecodedImage image;
    qv::ImageInfo info{};
    if (FAILED(qv::DecodeImageFile(&image, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &info, false)))
        return *reason = qv::tools::DecodeFailureReason(), false;
    const char* format = qv::tools::FormatName(info.format);
    char text[256];
    std::snprintf(text, sizeof(text), "%s, %s, %u x %u", qv::ImageFileFormatName(info.fileFormat),
                  format != nullptr ? format : "unknown format", info.width, info.height);
    *line = path + ": " + text;
    if (info.resourceType == D3DRTYPE_VOLUMETEXTURE) *line += " x " + std::to_string(info.depth);
    *line += ", " + std::to_string(info.mipLevels) + (info.mipLevels == 1 ? " mip level, " : " mip levels, ");
    *line += ResourceName(info.resourceType);
    if (info.arraySize > 1) *line += " array of " + std::to_string(info.arraySize);
    if (info.srgb) *line += ", sRGB";
    if (info.fileFormat == qv::ImageFileFormat::Dds) {
        const long long dxgi = DxgiFormatOf(bytes);
        if (dxgi >= 0) *line += ", DXGI format " + std::to_string(dxgi);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qv::tools::DropLibraryDiagnostics();
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
            std::fprintf(stderr, "quorvane-info: unknown option '%s'\n%s", argv[i], kUsage);
            return 2;
        }
        if (argument != "--") files.push_back(argument);
    }
    if (files.empty()) {
        std::fprintf(stderr, "quorvane-info: no files\n%s", kUsage);
        return 2;
    }
    int status = 0;
    for (const std::string& file : files) {
        std::string line, reason;
        if (Describe(file, &line, &reason)) {
            std::printf("%s\n", line.c_str());
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "quorvane-info: %s: %s\n", file.c_str(), reason.c_str());
            status = 1;
        }
    }
    return status;
}

// quorvane-info: describes picture files, one line each:
//   NAME: CONTAINER, FORMAT, W x H [x D], N mip level(s), texture|cube map|volume[ array of N][, sRGB]
//         [, FourCC XXXX | , DXGI format N]
// FORMAT is the pixel format the decode gives (a 16-bit RGB PNG decodes to
// 16 bits per channel: A16B16G16R16); a DDS file names the FourCC of its
// legacy header or the DXGI format of its extended one. A file that cannot be
// described gets one line on standard error with the reason, which names the
// DXGI format or FourCC of a DDS file of a kind we do not read. With --check
// every file's pixels are decoded too (a DDS file's blocks included), so a
// truncated or corrupt file is reported rather than described from its
// header.
// Exit status 0 when every file was described (and, with --check, is whole),
// 1 when any was not, 2 for a usage error.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "block_check.h"
#include "file_bytes.h"
#include "format_names.h"
#include "library_messages.h"
#include "null_device.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/image/load_error.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/platform/kernels.h"

namespace {

constexpr char kUsage[] =
    "usage: quorvane-info [--check] FILE...\n"
    "Describes each picture: container, the pixel format its decode gives, size, mip levels,\n"
    "resource type, array elements and sRGB mark, and for DDS files the FourCC or DXGI format.\n"
    "\n"
    "  -c, --check    decode every pixel too: a truncated or corrupt file fails (exit status 1)\n"
    "  -h, --help     this text\n"
    "      --version  the version, and the kernel set the library runs on this processor\n"
    "\n"
    "Exit status: 0 all described, 1 some could not be, 2 usage error.\n";

const char* ResourceName(D3DRESOURCETYPE type) {
    switch (type) {
    case D3DRTYPE_CUBETEXTURE: return "cube map";
    case D3DRTYPE_VOLUMETEXTURE: return "volume";
    default: return "texture";
    }
}

// The internal 16-bit formats by the format that holds all their bits, as a
// DDS output of the converter gets them; the others by their own names.
const char* DecodedFormatName(D3DFORMAT format) {
    if (format == qv::FMT_R16G16B16 || format == qv::FMT_A16L16) return "A16B16G16R16";
    return qv::tools::FormatName(format);
}

// What a DDS file's header says it holds: ", DXGI format N" for the extended
// header, ", FourCC XXXX" for a legacy one with a FourCC (a number where the
// code is not four letters), nothing for one described by masks.
std::string DdsCode(const std::vector<std::uint8_t>& bytes) {
    auto u32 = [&bytes](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    constexpr std::uint32_t kFlagsAt = 80, kFourCCAt = 84, kDxgiAt = 128, kHasFourCC = 0x4;
    if (bytes.size() < kFourCCAt + 4 || u32(0) != MakeFourCC('D', 'D', 'S', ' ') ||
        (u32(kFlagsAt) & kHasFourCC) == 0)
        return {};
    const std::uint32_t fourCC = u32(kFourCCAt);
    if (fourCC == MakeFourCC('D', 'X', '1', '0'))
        return bytes.size() >= kDxgiAt + 4 ? ", DXGI format " + std::to_string(u32(kDxgiAt)) : std::string();
    std::string letters;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(bytes[kFourCCAt + i]);
        if (!std::isalnum(c) && c != ' ') return ", FourCC " + std::to_string(fourCC);
        letters += static_cast<char>(c);
    }
    while (!letters.empty() && letters.back() == ' ') letters.pop_back();
    return ", FourCC " + letters;
}

bool Describe(const std::string& path, bool check, std::string* line, std::string* reason) {
    std::vector<std::uint8_t> bytes;
    if (!qv::tools::ReadFileBytes(path, &bytes, reason)) return false;
    if (bytes.empty()) return *reason = "not a picture of a known format (empty file)", false;
    if (bytes.size() > UINT32_MAX) return *reason = "too large", false;
    qv::DecodedImage image;
    qv::ImageInfo info{};
    if (qv::FAILED(qv::DecodeImageFile(&image, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &info, check)))
        return *reason = qv::tools::DecodeFailureReason(), false;
    // A DDS decode points into the file: its blocks and pixels are decoded
    // here.
    if (check && info.fileFormat == qv::ImageFileFormat::Dds) {
        const qv::tools::NullDevice device;
        if (!qv::tools::DecodeEveryRecord(device.get(), image, reason)) return false;
    }
    // The record's format is the one the pixels decode to; the description's
    // is the nearest 8-bit one for the internal 16-bit formats.
    const char* format = DecodedFormatName(image.format != D3DFMT_UNKNOWN ? image.format : info.format);
    char text[256];
    std::snprintf(text, sizeof(text), "%s, %s, %u x %u", qv::ImageFileFormatName(info.fileFormat),
                  format != nullptr ? format : "unknown format", info.width, info.height);
    *line = path + ": " + text;
    if (info.resourceType == D3DRTYPE_VOLUMETEXTURE) *line += " x " + std::to_string(info.depth);
    *line += ", " + std::to_string(info.mipLevels) + (info.mipLevels == 1 ? " mip level, " : " mip levels, ");
    *line += ResourceName(info.resourceType);
    if (info.arraySize > 1) *line += " array of " + std::to_string(info.arraySize);
    if (info.srgb) *line += ", sRGB";
    if (info.fileFormat == qv::ImageFileFormat::Dds) *line += DdsCode(bytes);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qv::tools::DropLibraryDiagnostics();
    std::vector<std::string> files;
    bool check = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options && (argument == "-h" || argument == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options && argument == "--version") {
            std::printf("quorvane-info %s\nkernels: %s\n", QV_VERSION, qv::GetKernelSetName());
            return 0;
        }
        if (options && (argument == "-c" || argument == "--check")) {
            check = true;
        } else if (options && argument == "--") {
            options = false;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "quorvane-info: unknown option '%s' (try --help)\n", argv[i]);
            return 2;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "quorvane-info: no files (try --help)\n");
        return 2;
    }
    int status = 0;
    for (const std::string& file : files) {
        std::string line, reason;
        if (Describe(file, check, &line, &reason)) {
            std::printf("%s\n", line.c_str());
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "quorvane-info: %s: %s\n", file.c_str(), reason.c_str());
            std::fflush(stderr);
            status = 1;
        }
    }
    return status;
}

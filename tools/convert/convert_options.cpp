/*
 * Turns quorvane-convert's command line into a ConvertOptions. getopt_long feeds each option into
 * `options` or its `settings` as it comes, refusing bad values at once. After the loop the
 * remaining arguments become the inputs, and the rules that tie options together are checked: the
 * assembly's inputs and output, the container from the output's extension, the format name,
 * whether the container holds that format, and the DDS-only options. Every refusal returns false
 * with one line in `error`; --help, --version and '-f list' return true early, without those
 * checks.
 */
#include "convert_options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "format_names.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/image/load_error.h"
#include "quorvane/surface/surface_loading.h"

namespace qv::tools {

// The ranges this text states are the ones enforced below: sides up to kMaxSide, 1 to 64 mip
// levels, alpha levels 0 to 255.
const char kConvertUsage[] =
    "usage: quorvane-convert [options] INPUT...\n"
    "Converts pictures (PNG, BMP, TGA, JPEG, DDS, HDR, PPM, PFM) into DDS, PNG or BMP files.\n"
    "\n"
    "  -o, --output PATH     the output file, or a folder (existing, or written with a\n"
    "                        trailing '/', then created) for several inputs;\n"
    "                        default: beside each input\n"
    "  -t, --type TYPE       dds, png or bmp; default: from the output's extension, else dds\n"
    "  -f, --format NAME     pixel format: A8R8G8B8 (BGRA8), A8B8G8R8 (RGBA8), R5G6B5, L8,\n"
    "                        A16B16G16R16F (RGBA16F), DXT1 ... DXT5 (BC1 ... BC3), ATI1\n"
    "                        (BC4), ATI2 (BC5), BC4S, BC5S, BC6H, BC6S, BC7, ...; any case;\n"
    "                        '-f list' lists them all; default: the input's own, or the\n"
    "                        nearest one the container holds\n"
    "      --quality LEVEL   block compression: fast, normal (default) or best\n"
    "  -s, --size WxH        resize to W x H pixels\n"
    "      --filter KIND     none, point, linear, triangle or box (default triangle)\n"
    "      --wrap            filters wrap around the edges (default: clamp)\n"
    "      --dither          ordered dither when encoding\n"
    "      --diffuse         error diffusion when encoding\n"
    "      --srgb-in         the input's pixels are sRGB encoded\n"
    "      --srgb-out        encode the output's pixels as sRGB\n"
    "      --color-key AARRGGBB  this input colour becomes transparent black\n"
    "      --mips N|all      mip levels; default: a DDS input's own chain, else the full\n"
    "                        chain down to 1x1 for DDS outputs (--mips 1: one level)\n"
    "      --dx10            (DDS) the extended header (a DXGI format number) for every\n"
    "                        format that has one; arrays, sRGB pictures, BC4S, BC5S, BC6H,\n"
    "                        BC6S and BC7 always have it\n"
    "\n"
    "Textures:\n"
    "      --normal-map[=bc5|dxt5]  the input holds unit vectors in RGB: every mip level\n"
    "                        is renormalised; written as ATI2 (BC5: X, Y) by default,\n"
    "                        '=dxt5' as DXT5 with X in alpha and Y in green, or with -f\n"
    "                        in that format with X, Y, Z in red, green, blue\n"
    "      --alpha-threshold N  alpha below N (0-255) becomes 0, the rest 255: DXT1's\n"
    "                        one-bit alpha; 0 makes every texel opaque\n"
    "      --opaque          the same as --alpha-threshold 0\n"
    "      --premultiply     colour times alpha, before mip levels are filtered\n"
    "      --alpha-coverage REF  each mip level keeps level 0's fraction of texels with\n"
    "                        alpha at least REF (0-255)\n"
    "      --cube            six inputs, +X -X +Y -Y +Z -Z, into one cube map (needs -o)\n"
    "      --volume          the inputs as the slices of one volume (needs -o)\n"
    "      --array           the inputs as the elements of one texture array (needs -o)\n"
    "\n"
    "  -j, --jobs N          processors to use (default: all): files converted at once;\n"
    "                        the ones left over share the encoding of each file\n"
    "      --force           overwrite existing outputs\n"
    "  -q, --quiet           no progress line and no summary\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
    "\n"
    "Exit status: 0 all converted, 1 some failed, 2 usage error.\n";

namespace {

// The largest width or height --size accepts, passed to ParseUnsigned as its maximum.
constexpr std::uint32_t kMaxSide = 16384;

// Accepts only a plain decimal from 1 to `max`. Zero is refused, so callers that need 0 (the alpha
// levels) test for it themselves. For example, "300" with max 255 fails, and so do "12a" and "0".
bool ParseUnsigned(const char* text, std::uint32_t max, std::uint32_t* out) {
    // strtoull would skip leading spaces and take a sign, so the first character must be a digit;
    // " 5" and "+5" are refused.
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) return false;
    // strtoull sets errno only on overflow, so a stale value left by an earlier call would
    // otherwise fail good input.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // A non-null `*end` means trailing text, as in "12x".
    if (errno != 0 || *end != '\0' || value == 0 || value > max) return false;
    *out = static_cast<std::uint32_t>(value);
    return true;
}

// Case-insensitive, since it also reads the output's extension: "sky.PNG" picks PNG.
bool ParseContainer(std::string_view name, ImageFileFormat* out) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "dds") *out = ImageFileFormat::Dds;
    else if (lower == "png") *out = ImageFileFormat::Png;
    else if (lower == "bmp") *out = ImageFileFormat::Bmp;
    else return false;
    return true;
}

// Splits at the first 'x' or 'X'. "512x256" gives 512 by 256. "x256" fails on its empty left side,
// and "512x256x3" fails because "256x3" has trailing text.
bool ParseSize(const std::string& text, std::uint32_t* width, std::uint32_t* height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    return ParseUnsigned(text.substr(0, x).c_str(), kMaxSide, width) &&
           ParseUnsigned(text.substr(x + 1).c_str(), kMaxSide, height);
}

// Names must match exactly in lower case, unlike the container names.
bool ParseFilter(std::string_view name, DWORD* out) {
    struct Named { const char* name; DWORD kind; };
    static constexpr Named kFilters[] = {{"none", FilterNone}, {"point", FilterPoint}, {"linear", FilterLinear},
                                         {"triangle", FilterTriangle}, {"box", FilterBox}};
    for (const Named& filter : kFilters)
        if (name == filter.name) {
            *out = filter.kind;
            return true;
        }
    return false;
}

// Takes exactly eight hex digits after an optional "0x", "0X" or "#", most significant first.
// "0x80FF0000" gives 0x80FF0000: alpha 0x80 in the top byte, as D3DCOLOR has it. Eight digits of
// four bits fill 32 bits, so the value cannot overflow.
bool ParseColour(const char* text, D3DCOLOR* out) {
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    else if (digits.starts_with("#")) digits.remove_prefix(1);
    if (digits.size() != 8) return false;
    D3DCOLOR value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        // Digits count from '0'; letters are lowered first, so 'A' and 'a' both give 10.
        value = value * 16 + static_cast<D3DCOLOR>(std::isdigit(static_cast<unsigned char>(c))
                                                      ? c - '0'
                                                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    *out = value;
    return true;
}

// The text after the last dot of the last path part. It is empty when there is no dot, the dot
// lies in a folder name, the dot ends the path, or the name starts with it. "out/tex.PNG" gives
// "PNG"; "out/.dds" and "a.b/c" give "".
std::string Extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return {};
    return path.substr(dot + 1);
}

// A missing path counts as not a folder, since stat fails.
bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// Every value other than Png and Bmp maps to ".dds". convert_main names outputs with it, and the
// format list skips its dot.
const char* ContainerExtension(ImageFileFormat container) {
    switch (container) {
    case ImageFileFormat::Png: return ".png";
    case ImageFileFormat::Bmp: return ".bmp";
    default: return ".dds";
    }
}

bool ParseConvertOptions(int argc, char** argv, ConvertOptions* options, std::string* error) {
    // The long-only codes start at 256, above every short option character, so one switch can tell
    // them apart.
    enum Long {
        kFilter = 256, kWrap, kDither, kDiffuse, kSrgbIn, kSrgbOut, kColorKey, kMips, kForce, kDx10, kQuality,
        kNormalMap, kAlphaThreshold, kOpaque, kPremultiply, kAlphaCoverage, kCube, kVolume, kArray, kVersion
    };
    // With a null flag pointer getopt_long returns each entry's last field; the all-null entry
    // ends the table.
    static const option kLong[] = {
        {"output", required_argument, nullptr, 'o'}, {"type", required_argument, nullptr, 't'},
        {"format", required_argument, nullptr, 'f'}, {"size", required_argument, nullptr, 's'},
        {"filter", required_argument, nullptr, kFilter}, {"wrap", no_argument, nullptr, kWrap},
        {"dither", no_argument, nullptr, kDither}, {"diffuse", no_argument, nullptr, kDiffuse},
        {"srgb-in", no_argument, nullptr, kSrgbIn}, {"srgb-out", no_argument, nullptr, kSrgbOut},
        {"color-key", required_argument, nullptr, kColorKey}, {"mips", required_argument, nullptr, kMips},
        {"jobs", required_argument, nullptr, 'j'}, {"force", no_argument, nullptr, kForce},
        {"dx10", no_argument, nullptr, kDx10}, {"quality", required_argument, nullptr, kQuality},
        {"normal-map", optional_argument, nullptr, kNormalMap},
        {"alpha-threshold", required_argument, nullptr, kAlphaThreshold}, {"opaque", no_argument, nullptr, kOpaque},
        {"premultiply", no_argument, nullptr, kPremultiply},
        {"alpha-coverage", required_argument, nullptr, kAlphaCoverage}, {"cube", no_argument, nullptr, kCube},
        {"volume", no_argument, nullptr, kVolume}, {"array", no_argument, nullptr, kArray},
        {"version", no_argument, nullptr, kVersion},
        {"quiet", no_argument, nullptr, 'q'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    ConvertSettings& settings = options->settings;
    // An explicit -t wins over the output's extension, which is read only when this stays false.
    bool typeGiven = false;
    // The chosen --normal-map layout, which also picks the default format after the loop.
    bool normalMapDxt5 = false;
    // Kept as text until after the loop, so that '-f list' can be recognised and the format
    // checked against the final container.
    std::string formatName;
    // Repeating the same flag is accepted; two different ones are refused. On false the error is
    // already set, and the caller just returns false.
    const auto setAssembly = [&](Assembly assembly) {
        if (settings.assembly != Assembly::None && settings.assembly != assembly) {
            *error = "only one of --cube, --volume and --array";
            return false;
        }
        settings.assembly = assembly;
        return true;
    };
    // With opterr at 0 getopt_long prints nothing itself; errors surface as the ':' and default
    // cases. Scanning starts at argv[1].
    opterr = 0;
    optind = 1;
    for (;;) {
        // The leading ':' makes a missing value return ':' instead of '?', so that case gets its
        // own message.
        const int c = getopt_long(argc, argv, ":o:t:f:s:j:qh", kLong, nullptr);
        if (c == -1) break;
        // Empty for flags and for --normal-map given without '='.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (c) {
        case 'o': options->output = value; break;
        case 't':
            // A later -t replaces an earlier one.
            if (!ParseContainer(value, &settings.container)) return *error = "unknown type '" + value + "'", false;
            typeGiven = true;
            break;
        case 'f': formatName = value; break;
        case 's':
            if (!ParseSize(value, &settings.width, &settings.height))
                return *error = "bad size '" + value + "' (WxH, 1 to 16384 each)", false;
            break;
        case kFilter:
            if (!ParseFilter(value, &settings.filterKind)) return *error = "unknown filter '" + value + "'", false;
            break;
        case kWrap: settings.wrap = true; break;
        case kDither: settings.dither = true; break;
        case kDiffuse: settings.diffuse = true; break;
        case kSrgbIn: settings.srgbIn = true; break;
        case kSrgbOut: settings.srgbOut = true; break;
        case kColorKey:
            if (!ParseColour(optarg, &settings.colorKey))
                return *error = "bad colour key '" + value + "' (AARRGGBB in hexadecimal)", false;
            break;
        case kMips: {
            std::uint32_t levels = 0;
            // "all" means -1, the full chain. Otherwise 1 to 64 levels; "0" is refused, so mips
            // stays 0 (the default) only when --mips is absent.
            if (value == "all") settings.mips = -1;
            else if (ParseUnsigned(optarg, 64, &levels)) settings.mips = static_cast<std::int32_t>(levels);
            else return *error = "bad mip level count '" + value + "' (1 to 64, or all)", false;
            break;
        }
        case 'j': {
            std::uint32_t jobs = 0;
            // Zero is refused, so jobs stays 0 only without -j, which convert_main reads as every
            // processor.
            if (!ParseUnsigned(optarg, 1024, &jobs)) return *error = "bad job count '" + value + "'", false;
            options->jobs = jobs;
            break;
        }
        case kForce: options->force = true; break;
        case kDx10: settings.ddsExtendedHeader = true; break;
        case kQuality:
            if (value == "fast") settings.quality = BlockQuality::Fast;
            else if (value == "normal") settings.quality = BlockQuality::Normal;
            else if (value == "best") settings.quality = BlockQuality::Best;
            else return *error = "unknown quality '" + value + "' (fast, normal or best)", false;
            break;
        case kNormalMap:
            // A bare --normal-map and '=bc5' both give the Rgb layout. Without -f, that later
            // defaults the format to ATI2, or to DXT5 for '=dxt5'.
            if (optarg == nullptr || value == "bc5") normalMapDxt5 = false;
            else if (value == "dxt5") normalMapDxt5 = true;
            else return *error = "unknown normal-map layout '" + value + "' (bc5 or dxt5)", false;
            settings.normalMap = normalMapDxt5 ? NormalMapLayout::Dxt5 : NormalMapLayout::Rgb;
            break;
        case kAlphaThreshold:
        case kAlphaCoverage: {
            // 0 is a level of its own here (every texel opaque, or all
            // coverage), so it is taken in any spelling.
            std::uint32_t level = 0;
            // Any run of zeros ("0", "000") counts as zero and leaves level at 0. An empty value
            // is not zero and fails ParseUnsigned. "255" is taken; "256" and "-0" are refused.
            const bool zero = !value.empty() && value.find_first_not_of('0') == std::string::npos;
            if (!zero && !ParseUnsigned(optarg, 255, &level))
                return *error = "bad alpha level '" + value + "' (0 to 255)", false;
            (c == kAlphaThreshold ? settings.alphaThreshold : settings.alphaCoverage) = static_cast<std::int32_t>(level);
            break;
        }
        // Whichever of --opaque and --alpha-threshold comes last sets the threshold.
        case kOpaque: settings.alphaThreshold = 0; break;
        case kPremultiply: settings.premultiply = true; break;
        case kCube: if (!setAssembly(Assembly::Cube)) return false; break;
        case kVolume: if (!setAssembly(Assembly::Volume)) return false; break;
        case kArray: if (!setAssembly(Assembly::Array)) return false; break;
        // Returns at once: later arguments are not parsed, and no inputs are needed.
        case kVersion: options->version = true; return true;
        case 'q': options->quiet = true; break;
        case 'h': options->help = true; return true;
        // On a missing value the option text is taken from the argument just before optind.
        case ':': return *error = std::string("option '") + argv[optind - 1] + "' needs a value", false;
        default: return *error = std::string("unknown option '") + argv[optind - 1] + "'", false;
        }
    }
    // Only after the loop, so bad options are still reported first; "-f list" needs no inputs.
    if (formatName == "list" || formatName == "LIST") {
        options->listFormats = true;
        return true;
    }
    // Every argument from optind onward is an input.
    for (int i = optind; i < argc; ++i) options->inputs.emplace_back(argv[i]);
    if (options->inputs.empty()) return *error = "no input files", false;

    const std::string& output = options->output;
    const std::size_t inputs = options->inputs.size();
    // A trailing '/' marks a folder even if it does not exist yet (convert_main creates it);
    // otherwise the path must be an existing directory.
    options->outputIsFolder = !output.empty() && (output.back() == '/' || IsFolder(output));
    if (settings.assembly != Assembly::None) {
        const char* name = settings.assembly == Assembly::Cube     ? "--cube"
                           : settings.assembly == Assembly::Volume ? "--volume"
                                                                   : "--array";
        // Only a cube map fixes the count. Volumes and arrays take any count, and the check above
        // already ensures at least one input.
        if (settings.assembly == Assembly::Cube && inputs != 6)
            return *error = "--cube takes six inputs (+X -X +Y -Y +Z -Z), not " + std::to_string(inputs), false;
        // An assembly makes a single file, so -o must name a file, not a folder.
        if (output.empty() || options->outputIsFolder)
            return *error = std::string(name) + " writes one file: name it with -o FILE", false;
    } else if (inputs > 1 && !output.empty() && !options->outputIsFolder) {
        // A file name would take one output of many: refused rather than
        // guessed to be a folder to make.
        return *error = "-o " + output + " is not a folder; several inputs need one (an existing folder, or " +
                        output + "/ to make it)",
               false;
    }
    // Read only for a single named output file. With no extension the container stays as it was,
    // DDS by default. "-o sky.bmp" gives BMP; "-o sky.tga" is refused.
    if (!typeGiven && !output.empty() && !options->outputIsFolder) {
        const std::string extension = Extension(output);
        if (!extension.empty() && !ParseContainer(extension, &settings.container))
            return *error = "cannot tell the type from '." + extension + "' (use -t dds|png|bmp)", false;
    }
    if (!formatName.empty()) {
        // FormatByName gives D3DFMT_UNKNOWN for a name it does not know.
        settings.format = FormatByName(formatName);
        if (settings.format == D3DFMT_UNKNOWN)
            return *error = "unknown pixel format '" + formatName + "' (-f list names them)", false;
    } else if (settings.normalMap != NormalMapLayout::None) {
        // Without -f, a normal map gets ATI2 (X and Y) or DXT5 (X in alpha, Y in green).
        settings.format = normalMapDxt5 ? D3DFMT_DXT5 : D3DFMT_ATI2;
    }
    // Runs only when a format was chosen; otherwise the conversion picks one for the container.
    if (settings.format != D3DFMT_UNKNOWN && !ImageWriterHoldsFormat(settings.container, settings.format))
        return *error = std::string("a ") + ImageFileFormatName(settings.container) + " file cannot hold " +
                        FormatName(settings.format),
               false;
    // A PNG or BMP holds one picture, so only 0 and 1 mip levels pass; 'all' (-1) is refused.
    if (settings.container != ImageFileFormat::Dds) {
        if (settings.mips != 0 && settings.mips != 1) return *error = "--mips needs a DDS output", false;
        if (settings.ddsExtendedHeader) return *error = "--dx10 needs a DDS output", false;
        if (settings.assembly != Assembly::None)
            return *error = "a cube map, volume or array needs a DDS output", false;
    }
    return true;
}

}  // namespace qv::tools

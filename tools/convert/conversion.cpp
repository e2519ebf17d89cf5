#include "conversion.h"

#include <cstring>
#include <memory>
#include <new>

#include "file_bytes.h"
#include "format_names.h"
#include "null_device.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/image/load_error.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/surface/surface_loading.h"

namespace qv::tools {
namespace {

// Mip levels are filtered from full-precision copies, never from the
// encoded (perhaps block-compressed) levels above them.
constexpr D3DFORMAT kWorkingFormat = D3DFMT_A32B32G32R32F;

std::uint32_t Halve(std::uint32_t value) { return value > 1 ? value / 2 : 1; }

bool IsPalettized(D3DFORMAT format) { return LookUpPixelFormat(format).kind == PixelKind::Palette; }

std::string Name(D3DFORMAT format) {
    const char* name = FormatName(format);
    return name != nullptr ? name : "an unknown format";
}

std::string Size(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string LastCause() {
    const LoadError error = GetLastLoadError();
    std::string cause = DescribeLoadErrorCause(error.cause);
    if (error.detail[0] != '\0') cause += std::string(" (") + error.detail + ")";
    return cause;
}

std::uint32_t FullChainLength(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = Halve(width);
        height = Halve(height);
        ++levels;
    }
    return levels;
}

// The same pixels in the same format, size and encoding: copied as bytes,
// as the transfer itself would, also for formats it cannot convert.
bool CopyLevel(const DecodedImage& source, DecodedImage* out, std::string* reason) {
    const std::uint32_t depth = source.depth != 0 ? source.depth : 1;
    PixelMemory memory{};
    if (!MeasurePixelMemory(source.format, source.width, source.height, &memory) ||
        memory.bytes > UINT32_MAX || memory.rowBytes > source.rowPitch) {
        *reason = "cannot copy a " + Size(source.width, source.height) + " " + Name(source.format) + " picture";
        return false;
    }
    const auto rowBytes = static_cast<std::size_t>(memory.rowBytes);
    const auto slicePitch = static_cast<std::size_t>(memory.bytes);
    const std::uint32_t rows = memory.rows;
    auto* bytes = slicePitch <= SIZE_MAX / depth ? new (std::nothrow) std::uint8_t[slicePitch * depth] : nullptr;
    if (bytes == nullptr) {
        *reason = "out of memory";
        return false;
    }
    const auto* from = static_cast<const std::uint8_t*>(source.pixels);
    for (std::uint32_t z = 0; z < depth; ++z)
        for (std::uint32_t r = 0; r < rows; ++r)
            std::memcpy(bytes + z * slicePitch + r * rowBytes,
                        from + std::size_t{z} * source.slicePitch + std::size_t{r} * source.rowPitch, rowBytes);
    out->format = source.format;
    out->width = source.width;
    out->height = source.height;
    out->depth = depth;
    out->rowPitch = static_cast<std::uint32_t>(rowBytes);
    out->slicePitch = static_cast<std::uint32_t>(slicePitch);
    out->pixels = bytes;
    out->ownsPixels = true;
    out->resourceType = source.resourceType;
    return true;
}

bool TransferLevel(IDirect3DDevice9* device, const DecodedImage& source, D3DFORMAT format, std::uint32_t width,
                   std::uint32_t height, DWORD filter, D3DCOLOR colorKey, const PALETTEENTRY* palette,
                   DecodedImage* out, std::string* reason) {
    const bool sameEncoding = ((filter & FilterSrgbIn) != 0) == ((filter & FilterSrgbOut) != 0);
    if (format == source.format && width == source.width && height == source.height && colorKey == 0 &&
        sameEncoding && (palette == nullptr || palette == source.palette)) {
        return CopyLevel(source, out, reason);
    }
    Ref<IDirect3DSurface9> surface;
    if (FAILED(device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SCRATCH, surface.Receive(),
                                                   nullptr))) {
        *reason = "cannot hold a " + Size(width, height) + " " + Name(format) + " picture";
        return false;
    }
    const std::uint32_t depth = source.depth != 0 ? source.depth : 1;
    PixelMemory memory{};
    if (!MeasurePixelMemory(format, width, height, &memory)) {
        *reason = "cannot hold a " + Size(width, height) + " " + Name(format) + " picture";
        return false;
    }
    const std::uint32_t memoryRows = memory.rows;
    const RECT sourceRect = {0, 0, static_cast<LONG>(source.width), static_cast<LONG>(source.height)};
    std::uint8_t* bytes = nullptr;
    std::size_t slicePitch = 0;
    for (std::uint32_t z = 0; z < depth; ++z) {
        const auto* slice = static_cast<const std::uint8_t*>(source.pixels) + std::size_t{z} * source.slicePitch;
        const HRESULT loaded = LoadSurfaceFromMemory(surface.get(), palette, nullptr, slice, source.format,
                                                     source.rowPitch, source.palette, &sourceRect, filter, colorKey);
        if (FAILED(loaded)) {
            if (source.width != width || source.height != height)
                *reason = "cannot resize " + Size(source.width, source.height) + " to " + Size(width, height) + ": " +
                          LastCause();
            else
                *reason = "cannot convert " + Name(source.format) + " into " + Name(format) + ": " + LastCause();
            delete[] bytes;
            return false;
        }
        D3DLOCKED_RECT locked{};
        if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            *reason = "cannot read the converted pixels";
            delete[] bytes;
            return false;
        }
        const auto pitch = static_cast<std::size_t>(locked.Pitch);
        if (bytes == nullptr) {
            slicePitch = pitch * memoryRows;
            bytes = new (std::nothrow) std::uint8_t[slicePitch * depth];
            if (bytes == nullptr) {
                surface->UnlockRect();
                *reason = "out of memory";
                return false;
            }
            out->rowPitch = static_cast<std::uint32_t>(pitch);
            out->slicePitch = static_cast<std::uint32_t>(slicePitch);
        }
        std::memcpy(bytes + slicePitch * z, locked.pBits, slicePitch);
        surface->UnlockRect();
    }
    out->format = format;
    out->width = width;
    out->height = height;
    out->depth = depth;
    out->pixels = bytes;
    out->ownsPixels = true;
    out->resourceType = source.resourceType;
    return true;
}

// The filter value bits that every transfer of a conversion shares.
DWORD ClampBits(const ConvertSettings& settings) {
    return settings.wrap ? 0 : FilterClampU | FilterClampV | FilterClampW;
}

DWORD EncodeBits(const ConvertSettings& settings) {
    return (settings.dither ? FilterDither : 0) | (settings.diffuse ? FilterDiffuse : 0) |
           (settings.srgbOut ? FilterSrgbOut : 0);
}

struct Plan {
    D3DFORMAT format;
    std::uint32_t width, height;
    bool resize;
    std::uint32_t levels;   // output levels per face
    bool keepChain;         // convert the input's own levels one for one
    const PALETTEENTRY* palette;
};

// One face: its level 0 `source` (with its own levels along nextLevel) into
// the output levels chained from `out`.
bool ConvertFace(IDirect3DDevice9* device, const DecodedImage& source, const ConvertSettings& settings,
                 const Plan& plan, DecodedImage* out, std::string* reason) {
    const DWORD kind = plan.resize ? (settings.filterKind != 0 ? settings.filterKind : FilterTriangle) : FilterNone;
    const DWORD firstBits = kind | ClampBits(settings) | (settings.srgbIn ? FilterSrgbIn : 0);
    if (plan.keepChain || plan.levels == 1) {
        // Straight from the input's levels: a byte copy where nothing changes.
        const DecodedImage* level = &source;
        DecodedImage* target = out;
        for (std::uint32_t n = 0; n < plan.levels; ++n, level = level->nextLevel) {
            if (n > 0) {
                target->nextLevel = new DecodedImage;
                target = target->nextLevel;
            }
            const std::uint32_t width = n == 0 ? plan.width : level->width;
            const std::uint32_t height = n == 0 ? plan.height : level->height;
            if (!TransferLevel(device, *level, plan.format, width, height, firstBits | EncodeBits(settings),
                               settings.colorKey, plan.palette, target, reason))
                return false;
        }
        return true;
    }
    // A new chain: each level filtered from the full-precision one above it.
    DecodedImage working;
    if (!TransferLevel(device, source, kWorkingFormat, plan.width, plan.height, firstBits, settings.colorKey,
                       nullptr, &working, reason))
        return false;
    DecodedImage* target = out;
    for (std::uint32_t n = 0;; ++n) {
        if (!TransferLevel(device, working, plan.format, working.width, working.height, FilterNone | EncodeBits(settings),
                           0, plan.palette, target, reason))
            return false;
        if (n + 1 == plan.levels) return true;
        const std::uint32_t width = Halve(working.width), height = Halve(working.height);
        // The box filter halves even sizes; an odd one leaves a column or
        // row over, which the triangle filter spreads instead.
        const bool halves = (working.width % 2 == 0 || working.width == 1) && (working.height % 2 == 0 || working.height == 1);
        DecodedImage smaller;
        if (!TransferLevel(device, working, kWorkingFormat, width, height,
                           (halves ? FilterBox : FilterTriangle) | ClampBits(settings), 0, nullptr, &smaller, reason))
            return false;
        working.Release();
        std::swap(working.pixels, smaller.pixels);
        std::swap(working.ownsPixels, smaller.ownsPixels);
        working.width = smaller.width;
        working.height = smaller.height;
        working.rowPitch = smaller.rowPitch;
        working.slicePitch = smaller.slicePitch;
        target->nextLevel = new DecodedImage;
        target = target->nextLevel;
    }
}

}  // namespace

D3DFORMAT DefaultOutputFormat(ImageFileFormat container, D3DFORMAT input) {
    if (ImageWriterHoldsFormat(container, input)) return input;
    const PixelFormatInfo& info = LookUpPixelFormat(input);
    const bool alpha = info.alphaBits > 0;
    const bool deep = info.redBits > 8 || info.greenBits > 8 || info.blueBits > 8 || info.alphaBits > 8;
    switch (container) {
    case ImageFileFormat::Dds:
        // Only the internal 16-bit formats land here: kept at 16 bits.
        return D3DFMT_A16B16G16R16;
    case ImageFileFormat::Png:
        if (info.kind == PixelKind::Luminance)
            return deep ? (alpha ? FMT_A16L16 : D3DFMT_L16) : (alpha ? D3DFMT_A8L8 : D3DFMT_L8);
        if (deep) return alpha ? D3DFMT_A16B16G16R16 : FMT_R16G16B16;
        return alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    default:
        return alpha ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
    }
}

bool ConvertImage(IDirect3DDevice9* device, const std::vector<std::uint8_t>& input, const ConvertSettings& settings,
                  std::vector<std::uint8_t>* output, std::string* reason) {
    if (input.empty()) {
        *reason = "not a picture of a known format (empty file)";
        return false;
    }
    DecodedImage image;
    if (FAILED(DecodeImageFile(&image, input.data(), static_cast<std::uint32_t>(input.size()), nullptr, true))) {
        *reason = DecodeFailureReason();
        return false;
    }
    std::uint32_t faces = 0;
    for (const DecodedImage* face = &image; face != nullptr; face = face->nextFace) ++faces;
    std::uint32_t inputLevels = 0;
    for (const DecodedImage* level = &image; level != nullptr; level = level->nextLevel) ++inputLevels;
    const bool volume = image.resourceType == D3DRTYPE_VOLUMETEXTURE;
    if (settings.container != ImageFileFormat::Dds && (faces > 1 || image.depth > 1 || image.nextElement != nullptr)) {
        *reason = faces > 1                     ? "a cube map needs a DDS output"
                  : image.nextElement != nullptr ? "a texture array needs a DDS output"
                                                 : "a volume needs a DDS output";
        return false;
    }

    Plan plan{};
    plan.format = settings.format != D3DFMT_UNKNOWN ? settings.format
                                                    : DefaultOutputFormat(settings.container, image.format);
    plan.width = settings.width != 0 ? settings.width : image.width;
    plan.height = settings.height != 0 ? settings.height : image.height;
    plan.resize = plan.width != image.width || plan.height != image.height;
    if (IsPalettized(plan.format)) {
        if (image.palette == nullptr) {
            *reason = "a " + Name(plan.format) + " output needs a palettized input";
            return false;
        }
        plan.palette = image.palette;
    }
    if (settings.mips != 0) {
        const std::uint32_t full = FullChainLength(plan.width, plan.height);
        plan.levels = settings.mips < 0 || static_cast<std::uint32_t>(settings.mips) > full
                          ? full
                          : static_cast<std::uint32_t>(settings.mips);
        if (plan.levels > 1 && image.depth > 1) {
            *reason = "mip chains are made for pictures and cube maps, not for volumes";
            return false;
        }
    } else {
        plan.keepChain = settings.container == ImageFileFormat::Dds && !plan.resize && inputLevels > 1;
        plan.levels = plan.keepChain ? inputLevels : 1;
    }

    // sRGB pixels stay sRGB unless --srgb-in turns them linear, and --srgb-out
    // makes them so. A DDS file says so where its format has an sRGB form;
    // an sRGB input is not written into one that cannot say it, as its
    // readers would take the pixels for linear ones.
    const bool srgbPixels = settings.srgbOut || (image.srgb && !settings.srgbIn);
    const bool markSrgb = settings.container == ImageFileFormat::Dds && srgbPixels &&
                          ImageWriterHoldsSrgbFormat(settings.container, plan.format);
    if (settings.container == ImageFileFormat::Dds && image.srgb && srgbPixels && !markSrgb) {
        *reason = "the input is sRGB and a DDS file cannot mark " + Name(plan.format) +
                  " as sRGB (--srgb-in makes the pixels linear)";
        return false;
    }

    // Every array element, with its faces, one after another.
    DecodedImage result;
    DecodedImage* element = &result;
    for (const DecodedImage* source = &image; source != nullptr; source = source->nextElement) {
        if (source != &image) {
            element->nextElement = new DecodedImage;
            element = element->nextElement;
        }
        DecodedImage* target = element;
        for (const DecodedImage* face = source; face != nullptr; face = face->nextFace) {
            if (face != source) {
                target->nextFace = new DecodedImage;
                target = target->nextFace;
            }
            if (!ConvertFace(device, *face, settings, plan, target, reason)) return false;
        }
    }
    result.resourceType = volume ? D3DRTYPE_VOLUMETEXTURE : faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    for (DecodedImage* e = &result; e != nullptr; e = e->nextElement)
        for (DecodedImage* face = e; face != nullptr; face = face->nextFace)
            for (DecodedImage* level = face; level != nullptr; level = level->nextLevel) level->srgb = markSrgb;
    if (plan.palette != nullptr) {
        // Every record shares the input's palette; the first owns its copy.
        result.palette = new PALETTEENTRY[256];
        std::memcpy(result.palette, plan.palette, sizeof(PALETTEENTRY) * 256);
        result.ownsPalette = true;
    }
    ImageWriteOptions options;
    options.ddsExtendedHeader = settings.ddsExtendedHeader;
    const HRESULT written = WriteImageToMemory(result, settings.container, output, options);
    if (FAILED(written)) {
        *reason = written == E_OUTOFMEMORY ? "out of memory" : "the " + Name(plan.format) + " picture cannot be written";
        return false;
    }
    return true;
}

}  // namespace qv::tools

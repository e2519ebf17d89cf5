#include "conversion.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "format_names.h"
#include "null_device.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/image/load_error.h"
#include "quorvane/pixel/block_quality.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/surface/surface_loading.h"
#include "texture_processing.h"

namespace qv::tools {
namespace {

// Mip levels are filtered from full-precision copies, never from the
// encoded (perhaps block-compressed) levels above them: floats, which the
// texture options work on, or 16 bits per channel for a picture of 8-bit
// channels that nothing else changes (as exact for it, and half the memory
// to fill and filter).
constexpr D3DFORMAT kWorkingFormat = D3DFMT_A32B32G32R32F;
constexpr D3DFORMAT kWorkingFormat16 = D3DFMT_A16B16G16R16;

bool HasEightBitChannels(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
    case D3DFMT_L8: case D3DFMT_A8L8: case D3DFMT_P8: case D3DFMT_A8P8:
        return true;
    default:
        return false;
    }
}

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

// Rows of a picture band start on: every block and pair format's rows of
// pixels come in groups of at most four.
constexpr std::uint32_t kBandAlignment = 4;
// Below this many rows a level is not worth the threads' start.
constexpr std::uint32_t kLeastBandedHeight = 256;

// Where row `y` of a `format` picture `width` wide starts in its memory,
// in rows of memory (blocks count as one).
std::uint32_t MemoryRowsAbove(D3DFORMAT format, std::uint32_t width, std::uint32_t y) {
    PixelMemory memory{};
    return y != 0 && MeasurePixelMemory(format, width, y, &memory) ? memory.rows : 0;
}

// Whether a transfer gives the same bytes band by band: nothing resized or
// filtered, no dither or diffusion (whose pattern and error run across the
// picture), one slice; every encoder then works on rows or blocks alone.
bool CanBand(const DecodedImage& source, std::uint32_t width, std::uint32_t height, DWORD filter,
             unsigned threads) {
    return threads > 1 && height >= kLeastBandedHeight && source.width == width && source.height == height &&
           (source.depth == 0 || source.depth == 1) && (filter & FilterKindMask) == FilterNone &&
           (filter & (FilterDither | FilterDiffuse)) == 0;
}

// The transfer of a whole level split into bands of rows, each converted
// into a surface of its own on a thread of its own (with the calling
// options), then copied into `out`: the same bytes as one
// transfer, in about 1/threads of the time on as many processors.
bool TransferInBands(IDirect3DDevice9* device, const DecodedImage& source, D3DFORMAT format, std::uint32_t width,
                     std::uint32_t height, TransferOptions transfer, const PALETTEENTRY* palette,
                     unsigned threads, DecodedImage* out, std::string* reason) {
    std::uint32_t bandHeight = (height + threads - 1) / threads;
    bandHeight = (bandHeight + kBandAlignment - 1) / kBandAlignment * kBandAlignment;
    const std::uint32_t bands = (height + bandHeight - 1) / bandHeight;
    PixelMemory whole{};
    if (!MeasurePixelMemory(format, width, height, &whole)) {
        *reason = "cannot hold a " + Size(width, height) + " " + Name(format) + " picture";
        return false;
    }
    // Every band's surface is made here, on the calling thread; the threads
    // only load and read their own.
    std::vector<Ref<IDirect3DSurface9>> surfaces(bands);
    for (std::uint32_t b = 0; b < bands; ++b) {
        const std::uint32_t rows = std::min(bandHeight, height - b * bandHeight);
        if (FAILED(device->CreateOffscreenPlainSurface(width, rows, format, D3DPOOL_SCRATCH, surfaces[b].Receive(),
                                                       nullptr))) {
            *reason = "cannot hold a " + Size(width, height) + " " + Name(format) + " picture";
            return false;
        }
    }
    std::vector<HRESULT> results(bands, S_OK);
    std::vector<std::string> causes(bands);
    auto convert = [&](std::uint32_t b) {
        const std::uint32_t y = b * bandHeight;
        const std::uint32_t rows = std::min(bandHeight, height - y);
        const auto* first = static_cast<const std::uint8_t*>(source.pixels) +
                            std::size_t{MemoryRowsAbove(source.format, source.width, y)} * source.rowPitch;
        const RECT band = {0, 0, static_cast<LONG>(width), static_cast<LONG>(rows)};
        results[b] = LoadSurfaceFromMemoryWith(surfaces[b].get(), palette, nullptr, first, source.format,
                                               source.rowPitch, source.palette, &band, transfer);
        if (FAILED(results[b])) causes[b] = LastCause();
    };
    std::vector<std::thread> workers;
    try {
        for (std::uint32_t b = 1; b < bands; ++b) workers.emplace_back(convert, b);
    } catch (const std::system_error&) {
        // No more threads: the bands not started are converted here.
        for (std::uint32_t b = static_cast<std::uint32_t>(workers.size()) + 1; b < bands; ++b) convert(b);
    }
    convert(0);
    for (std::thread& worker : workers) worker.join();
    for (std::uint32_t b = 0; b < bands; ++b) {
        if (FAILED(results[b])) {
            *reason = "cannot convert " + Name(source.format) + " into " + Name(format) + ": " + causes[b];
            return false;
        }
    }
    std::uint8_t* bytes = nullptr;
    std::size_t pitch = 0;
    for (std::uint32_t b = 0; b < bands; ++b) {
        D3DLOCKED_RECT locked{};
        if (FAILED(surfaces[b]->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            delete[] bytes;
            *reason = "cannot read the converted pixels";
            return false;
        }
        if (bytes == nullptr) {
            pitch = static_cast<std::size_t>(locked.Pitch);
            bytes = new (std::nothrow) std::uint8_t[pitch * whole.rows];
            if (bytes == nullptr) {
                surfaces[b]->UnlockRect();
                *reason = "out of memory";
                return false;
            }
        }
        const std::uint32_t y = b * bandHeight;
        const std::uint32_t top = MemoryRowsAbove(format, width, y);
        const std::uint32_t bottom = y + bandHeight >= height ? whole.rows : MemoryRowsAbove(format, width, y + bandHeight);
        std::memcpy(bytes + pitch * top, locked.pBits, pitch * (bottom - top));
        surfaces[b]->UnlockRect();
    }
    out->format = format;
    out->width = width;
    out->height = height;
    out->depth = 1;
    out->rowPitch = static_cast<std::uint32_t>(pitch);
    out->slicePitch = static_cast<std::uint32_t>(pitch * whole.rows);
    out->pixels = bytes;
    out->ownsPixels = true;
    out->resourceType = source.resourceType;
    return true;
}

// `source` converted into a `width` x `height` level of `format` in `out`,
// on up to `threads` threads where the result is the same.
bool TransferLevel(IDirect3DDevice9* device, const DecodedImage& source, D3DFORMAT format, std::uint32_t width,
                   std::uint32_t height, TransferOptions transfer, const PALETTEENTRY* palette,
                   DecodedImage* out, std::string* reason, unsigned threads = 1) {
    const DWORD filter = transfer.filter;
    const bool sameEncoding = ((filter & FilterSrgbIn) != 0) == ((filter & FilterSrgbOut) != 0);
    if (format == source.format && width == source.width && height == source.height && transfer.colorKey == 0 &&
        sameEncoding && (palette == nullptr || palette == source.palette)) {
        return CopyLevel(source, out, reason);
    }
    if (CanBand(source, width, height, filter, threads))
        return TransferInBands(device, source, format, width, height, transfer, palette, threads, out, reason);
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
        const HRESULT loaded = LoadSurfaceFromMemoryWith(surface.get(), palette, nullptr, slice, source.format,
                                                         source.rowPitch, source.palette, &sourceRect, transfer);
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

// A full-precision level kept in the surface it was converted into, locked
// while it is used: the pixels of a large level are not copied again.
// Volume levels (several slices) are copied out, as each slice passes
// through the one surface in turn.
class WorkingLevel {
public:
    WorkingLevel() = default;
    ~WorkingLevel() {
        if (locked_) surface_->UnlockRect();
    }
    WorkingLevel(const WorkingLevel&) = delete;
    WorkingLevel& operator=(const WorkingLevel&) = delete;

    // `source` converted (and filtered to `width` x `height`) into the
    // working format.
    bool Make(IDirect3DDevice9* device, const DecodedImage& source, D3DFORMAT format, std::uint32_t width,
              std::uint32_t height, TransferOptions transfer, std::string* reason) {
        if (source.depth > 1)
            return TransferLevel(device, source, format, width, height, transfer, nullptr, &image_, reason);
        if (FAILED(device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SCRATCH, surface_.Receive(),
                                                       nullptr))) {
            *reason = "cannot hold a " + Size(width, height) + " " + Name(format) + " picture";
            return false;
        }
        const RECT sourceRect = {0, 0, static_cast<LONG>(source.width), static_cast<LONG>(source.height)};
        if (FAILED(LoadSurfaceFromMemoryWith(surface_.get(), nullptr, nullptr, source.pixels, source.format,
                                             source.rowPitch, source.palette, &sourceRect, transfer))) {
            *reason = source.width != width || source.height != height
                          ? "cannot resize " + Size(source.width, source.height) + " to " + Size(width, height) +
                                ": " + LastCause()
                          : "cannot convert " + Name(source.format) + ": " + LastCause();
            return false;
        }
        D3DLOCKED_RECT locked{};
        if (FAILED(surface_->LockRect(&locked, nullptr, 0))) {
            *reason = "cannot read the converted pixels";
            return false;
        }
        locked_ = true;
        if (locked.Pitch <= 0 || std::uint64_t{static_cast<std::uint32_t>(locked.Pitch)} * height > UINT32_MAX) {
            *reason = "a " + Size(width, height) + " " + Name(format) + " level is too large";
            return false;
        }
        image_.format = format;
        image_.width = width;
        image_.height = height;
        image_.depth = 1;
        image_.rowPitch = static_cast<std::uint32_t>(locked.Pitch);
        image_.slicePitch = static_cast<std::uint32_t>(locked.Pitch) * height;
        image_.pixels = locked.pBits;
        image_.ownsPixels = false;
        image_.resourceType = source.resourceType;
        return true;
    }

    DecodedImage& image() { return image_; }

private:
    Ref<IDirect3DSurface9> surface_;
    bool locked_ = false;
    DecodedImage image_;
};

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

// Options that change pixels between the decode and the encode.
bool ProcessesPixels(const ConvertSettings& settings) {
    return settings.normalMap != NormalMapLayout::None || settings.premultiply || settings.alphaCoverage >= 0 ||
           settings.alphaThreshold >= 0;
}

// The small levels of a chain cost next to nothing to encode, and their
// few blocks each carry much of the picture: at Normal they get Best's
// search. Fast stays fast, as asked.
constexpr std::uint32_t kSmallLevelTexels = 64 * 64;

BlockQuality LevelQuality(BlockQuality asked, std::uint32_t width, std::uint32_t height) {
    return asked == BlockQuality::Normal && std::uint64_t{width} * height <= kSmallLevelTexels ? BlockQuality::Best
                                                                                              : asked;
}

TransferOptions Transfer(DWORD filter, D3DCOLOR colorKey, BlockQuality quality) {
    TransferOptions options;
    options.filter = filter;
    options.colorKey = colorKey;
    options.quality = quality;
    return options;
}

// Level `n` of a chain, from the full-precision `working` level, as it is to
// be encoded: alpha coverage, threshold and the normal-map layout change a
// copy, since the next level is filtered from `working` as it is.
bool PrepareLevel(const DecodedImage& working, std::uint32_t n, double coverage, const ConvertSettings& settings,
                  DecodedImage* out, std::string* reason) {
    if (!CopyLevel(working, out, reason)) return false;
    if (settings.alphaCoverage >= 0 && n > 0)
        KeepAlphaCoverage(out, static_cast<float>(settings.alphaCoverage) / 255.0f, coverage);
    if (settings.alphaThreshold >= 0) ThresholdAlpha(out, static_cast<std::uint32_t>(settings.alphaThreshold));
    if (settings.normalMap == NormalMapLayout::Dxt5) MoveNormalXToAlpha(out);
    return true;
}

// One face: its level 0 `source` (with its own levels along nextLevel) into
// the output levels chained from `out`.
bool ConvertFace(IDirect3DDevice9* device, const DecodedImage& source, const ConvertSettings& settings,
                 const Plan& plan, DecodedImage* out, std::string* reason) {
    const DWORD kind = plan.resize ? (settings.filterKind != 0 ? settings.filterKind : FilterTriangle) : FilterNone;
    const DWORD firstBits = kind | ClampBits(settings) | (settings.srgbIn ? FilterSrgbIn : 0);
    const bool processes = ProcessesPixels(settings);
    if (plan.keepChain || (plan.levels == 1 && !processes)) {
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
            if (!TransferLevel(device, *level, plan.format, width, height,
                               Transfer(firstBits | EncodeBits(settings), settings.colorKey, settings.quality),
                               plan.palette, target, reason, settings.threads))
                return false;
        }
        return true;
    }
    // A new chain: each level filtered from the full-precision one above it.
    // Level 1 of an unchanged picture is filtered from the input itself,
    // which holds the same values as a full-precision copy would.
    const bool fromInput = !processes && !plan.resize;
    const D3DFORMAT workingFormat =
        !processes && HasEightBitChannels(source.format) ? kWorkingFormat16 : kWorkingFormat;
    auto working = std::make_unique<WorkingLevel>();
    if (!fromInput) {
        if (!working->Make(device, source, workingFormat, plan.width, plan.height,
                           Transfer(firstBits, settings.colorKey, settings.quality), reason))
            return false;
        // Colours are premultiplied before filtering, so that a transparent
        // texel's colour does not bleed into its neighbours' in smaller levels.
        if (settings.premultiply) PremultiplyAlpha(&working->image());
    }
    const bool normals = settings.normalMap != NormalMapLayout::None;
    if (normals && !fromInput) RenormaliseNormals(&working->image());
    const double coverage = settings.alphaCoverage >= 0 && !fromInput
                                ? AlphaCoverage(working->image(), static_cast<float>(settings.alphaCoverage) / 255.0f)
                                : 0.0;
    std::uint32_t width = plan.width, height = plan.height;
    DecodedImage* target = out;
    for (std::uint32_t n = 0;; ++n) {
        const BlockQuality quality = LevelQuality(settings.quality, width, height);
        bool encoded = false;
        if (!processes && n == 0) {
            // Level 0 as a single-level output gets it (a byte copy when the
            // format and size stay), not re-encoded from a working copy.
            encoded = TransferLevel(device, source, plan.format, plan.width, plan.height,
                                    Transfer(firstBits | EncodeBits(settings), settings.colorKey, quality),
                                    plan.palette, target, reason, settings.threads);
        } else if (!processes) {
            encoded = TransferLevel(device, working->image(), plan.format, width, height,
                                    Transfer(FilterNone | EncodeBits(settings), 0, quality), plan.palette, target,
                                    reason, settings.threads);
        } else {
            DecodedImage prepared;
            encoded = PrepareLevel(working->image(), n, coverage, settings, &prepared, reason) &&
                      TransferLevel(device, prepared, plan.format, width, height,
                                    Transfer(FilterNone | EncodeBits(settings), 0, quality), plan.palette, target,
                                    reason, settings.threads);
        }
        if (!encoded) return false;
        if (n + 1 == plan.levels) return true;
        // The box filter halves even sizes; an odd one leaves a column or
        // row over, which the triangle filter spreads instead.
        const bool halves = (width % 2 == 0 || width == 1) && (height % 2 == 0 || height == 1);
        const DWORD filter = (halves ? FilterBox : FilterTriangle) | ClampBits(settings);
        auto smaller = std::make_unique<WorkingLevel>();
        const bool made = n == 0 && fromInput
                              ? smaller->Make(device, source, workingFormat, Halve(width), Halve(height),
                                              Transfer(filter | (settings.srgbIn ? FilterSrgbIn : 0),
                                                       settings.colorKey, settings.quality),
                                              reason)
                              : smaller->Make(device, working->image(), workingFormat, Halve(width), Halve(height),
                                              Transfer(filter, 0, settings.quality), reason);
        if (!made) return false;
        if (normals) RenormaliseNormals(&smaller->image());
        working = std::move(smaller);
        width = Halve(width);
        height = Halve(height);
        target->nextLevel = new DecodedImage;
        target = target->nextLevel;
    }
}

// The mip levels asked for, or the full chain of a picture or cube map.
std::uint32_t AskedLevels(const ConvertSettings& settings, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t full = FullChainLength(width, height);
    return settings.mips < 0 || static_cast<std::uint32_t>(settings.mips) > full
               ? full
               : static_cast<std::uint32_t>(settings.mips);
}

// sRGB pixels stay sRGB unless --srgb-in turns them linear, and --srgb-out
// makes them so. A DDS file says so where its format has an sRGB form; an
// sRGB input is not written into one that cannot say it, as its readers
// would take the pixels for linear ones. False with `reason` for that.
bool ChooseSrgbMark(bool srgbInput, D3DFORMAT format, const ConvertSettings& settings, bool* mark,
                    std::string* reason) {
    const bool srgbPixels = settings.srgbOut || (srgbInput && !settings.srgbIn);
    *mark = settings.container == ImageFileFormat::Dds && srgbPixels &&
            ImageWriterHoldsSrgbFormat(settings.container, format);
    if (settings.container == ImageFileFormat::Dds && srgbInput && srgbPixels && !*mark) {
        *reason = "the input is sRGB and a DDS file cannot mark " + Name(format) +
                  " as sRGB (--srgb-in makes the pixels linear)";
        return false;
    }
    return true;
}

// Marks every record, gives the first a copy of the palette and encodes.
bool Write(DecodedImage* result, const Plan& plan, bool markSrgb, const ConvertSettings& settings,
           std::vector<std::uint8_t>* output, std::string* reason) {
    for (DecodedImage* e = result; e != nullptr; e = e->nextElement)
        for (DecodedImage* face = e; face != nullptr; face = face->nextFace)
            for (DecodedImage* level = face; level != nullptr; level = level->nextLevel) level->srgb = markSrgb;
    if (plan.palette != nullptr) {
        // Every record shares the input's palette; the first owns its copy.
        result->palette = new PALETTEENTRY[256];
        std::memcpy(result->palette, plan.palette, sizeof(PALETTEENTRY) * 256);
        result->ownsPalette = true;
    }
    ImageWriteOptions options;
    options.ddsExtendedHeader = settings.ddsExtendedHeader;
    const HRESULT written = WriteImageToMemory(*result, settings.container, output, options);
    if (FAILED(written)) {
        *reason = written == E_OUTOFMEMORY ? "out of memory" : "the " + Name(plan.format) + " picture cannot be written";
        return false;
    }
    return true;
}

bool Decode(const std::vector<std::uint8_t>& input, DecodedImage* image, std::string* reason) {
    if (input.empty()) {
        *reason = "not a picture of a known format (empty file)";
        return false;
    }
    if (input.size() > UINT32_MAX) {
        *reason = "too large";
        return false;
    }
    if (FAILED(DecodeImageFile(image, input.data(), static_cast<std::uint32_t>(input.size()), nullptr, true))) {
        *reason = DecodeFailureReason();
        return false;
    }
    return true;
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
    DecodedImage image;
    if (!Decode(input, &image, reason)) return false;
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
    const bool flat = image.depth <= 1 && !volume;
    if (settings.mips != 0) {
        plan.levels = AskedLevels(settings, plan.width, plan.height);
        if (plan.levels > 1 && !flat) {
            *reason = "mip chains are made for pictures and cube maps, not for volumes";
            return false;
        }
    } else if (settings.container != ImageFileFormat::Dds) {
        plan.levels = 1;
    } else if (!plan.resize && inputLevels > 1 && !ProcessesPixels(settings)) {
        plan.keepChain = true;
        plan.levels = inputLevels;
    } else {
        // A DDS output gets the full chain; a volume keeps its one level.
        plan.levels = flat ? FullChainLength(plan.width, plan.height) : 1;
    }

    bool markSrgb = false;
    if (!ChooseSrgbMark(image.srgb, plan.format, settings, &markSrgb, reason)) return false;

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
    return Write(&result, plan, markSrgb, settings, output, reason);
}

bool ConvertAssembly(IDirect3DDevice9* device, const std::vector<std::vector<std::uint8_t>>& inputs,
                     const std::vector<std::string>& names, const ConvertSettings& settings,
                     std::vector<std::uint8_t>* output, std::string* reason) {
    const Assembly assembly = settings.assembly;
    const char* what = assembly == Assembly::Cube ? "a cube map face" : assembly == Assembly::Volume ? "a volume slice"
                                                                                                      : "an array element";
    std::vector<std::unique_ptr<DecodedImage>> images;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        images.push_back(std::make_unique<DecodedImage>());
        DecodedImage& image = *images.back();
        std::string why;
        if (!Decode(inputs[i], &image, &why)) {
            *reason = names[i] + ": " + why;
            return false;
        }
        if (image.nextFace != nullptr || image.nextElement != nullptr || image.depth > 1) {
            *reason = names[i] + ": " + what + " must be a single picture, not a cube map, volume or array";
            return false;
        }
        const DecodedImage& first = *images.front();
        if (image.width != first.width || image.height != first.height) {
            *reason = names[i] + ": " + what + " of " + Size(image.width, image.height) + ", but " + names[0] +
                      " is " + Size(first.width, first.height) + " (all must be the same size)";
            return false;
        }
        if (image.srgb != first.srgb) {
            *reason = names[i] + ": " + (image.srgb ? "sRGB" : "not sRGB") + ", but " + names[0] + " is " +
                      (first.srgb ? "sRGB" : "not sRGB");
            return false;
        }
    }
    const DecodedImage& first = *images.front();
    Plan plan{};
    plan.width = settings.width != 0 ? settings.width : first.width;
    plan.height = settings.height != 0 ? settings.height : first.height;
    if (assembly == Assembly::Cube && plan.width != plan.height) {
        *reason = names[0] + ": a cube map face must be square, not " + Size(plan.width, plan.height);
        return false;
    }
    plan.resize = plan.width != first.width || plan.height != first.height;
    if (settings.format != D3DFMT_UNKNOWN) {
        plan.format = settings.format;
    } else {
        // The inputs' own format when they agree, else one that holds any
        // of them in 8 bits.
        plan.format = DefaultOutputFormat(ImageFileFormat::Dds, first.format);
        for (const auto& image : images)
            if (image->format != first.format) plan.format = D3DFMT_A8R8G8B8;
        if (IsPalettized(plan.format)) plan.format = D3DFMT_A8R8G8B8;
    }
    if (IsPalettized(plan.format)) {
        *reason = "a " + Name(plan.format) + " output cannot be assembled from several pictures' palettes";
        return false;
    }
    if (assembly == Assembly::Volume) {
        if (settings.mips > 1 || settings.mips < 0) {
            *reason = "mip chains are made for pictures and cube maps, not for volumes";
            return false;
        }
        plan.levels = 1;
    } else {
        plan.levels = settings.mips != 0 ? AskedLevels(settings, plan.width, plan.height)
                                         : FullChainLength(plan.width, plan.height);
    }
    bool markSrgb = false;
    if (!ChooseSrgbMark(first.srgb, plan.format, settings, &markSrgb, reason)) return false;

    DecodedImage result;
    DecodedImage* record = &result;
    std::vector<std::unique_ptr<DecodedImage>> slices;  // a volume's, before they are joined
    for (std::size_t i = 0; i < images.size(); ++i) {
        DecodedImage* target = nullptr;
        if (assembly == Assembly::Volume) {
            slices.push_back(std::make_unique<DecodedImage>());
            target = slices.back().get();
        } else if (i == 0) {
            target = record;
        } else {
            target = new DecodedImage;
            (assembly == Assembly::Cube ? record->nextFace : record->nextElement) = target;
            record = target;
        }
        std::string why;
        if (!ConvertFace(device, *images[i], settings, plan, target, &why)) {
            *reason = names[i] + ": " + why;
            return false;
        }
        images[i].reset();  // its pixels are no longer needed
    }
    if (assembly == Assembly::Volume) {
        // The slices one after another, each at the first one's pitches.
        const DecodedImage& slice = *slices.front();
        const std::size_t slicePitch = slice.slicePitch;
        auto* bytes = slicePitch <= SIZE_MAX / slices.size() ? new (std::nothrow) std::uint8_t[slicePitch * slices.size()]
                                                             : nullptr;
        if (bytes == nullptr) {
            *reason = "out of memory";
            return false;
        }
        for (std::size_t z = 0; z < slices.size(); ++z)
            std::memcpy(bytes + z * slicePitch, slices[z]->pixels, slicePitch);
        result.format = slice.format;
        result.width = slice.width;
        result.height = slice.height;
        result.depth = static_cast<std::uint32_t>(slices.size());
        result.rowPitch = slice.rowPitch;
        result.slicePitch = static_cast<std::uint32_t>(slicePitch);
        result.pixels = bytes;
        result.ownsPixels = true;
    }
    result.resourceType = assembly == Assembly::Volume ? D3DRTYPE_VOLUMETEXTURE
                          : assembly == Assembly::Cube ? D3DRTYPE_CUBETEXTURE
                                                       : D3DRTYPE_TEXTURE;
    return Write(&result, plan, markSrgb, settings, output, reason);
}

}  // namespace qv::tools

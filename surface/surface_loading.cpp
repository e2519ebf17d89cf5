// Entry points that load an image file into a surface.
#include "quorvane/surface/surface_loading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "image/load_error_internal.h"
#include "image/pixel_allocation.h"
#include "image/readers.h"
#include "quorvane/pixel/pixel_format.h"
#include "surface/mapped_file.h"
#include "surface/region_blit.h"
#include "surface/surface_lock.h"

namespace qv {
namespace {

bool FileExists(const char* fileName) {
    struct stat status {};
    return ::stat(fileName, &status) == 0;
}

// The two format codes as given: a code the table does not know is named as
// it is, not as the fallback row that stands in for it.
std::string DescribeFormatPair(D3DFORMAT from, D3DFORMAT to) {
    char text[96];
    std::snprintf(text, sizeof(text), "from format 0x%08X to format 0x%08X", static_cast<unsigned>(from),
                  static_cast<unsigned>(to));
    return text;
}

// Whether `source` goes into the destination (its rectangle, else the whole
// surface) at its own size.
bool FillsDestinationUnscaled(IDirect3DSurface9* surface, const RECT* destRect, const RECT& source) {
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (destRect != nullptr) {
        width = std::int64_t{destRect->right} - destRect->left;
        height = std::int64_t{destRect->bottom} - destRect->top;
    } else {
        D3DSURFACE_DESC desc{};
        if (FAILED(surface->GetDesc(&desc))) return false;
        width = desc.Width;
        height = desc.Height;
    }
    return width == std::int64_t{source.right} - source.left && height == std::int64_t{source.bottom} - source.top;
}

// Whether a transfer with this filter copies same-size four-byte colour
// unchanged (no gamma conversion; dither and diffusion leave 8-bit channels
// as they are).
bool FilterKeepsColour(DWORD filter) {
    if (filter == FilterDefault) return true;
    const DWORD kind = filter & FilterKindMask;
    return kind >= FilterNone && kind <= FilterBox && (filter & FilterReservedMask) == 0 &&
           (filter & (FilterSrgbIn | FilterSrgbOut)) == 0;
}

// Offers the locked destination to a reader when the load places the whole
// picture at its own size, with no colour key and no colour conversion the
// reader could not make itself.
class SurfaceRowSink final : public RowSink {
public:
    SurfaceRowSink(IDirect3DSurface9* surface, const PALETTEENTRY* palette, const RECT* destRect, const RECT* srcRect,
                   const TransferOptions& options)
        : surface_(surface), palette_(palette), destRect_(destRect), srcRect_(srcRect), filter_(options.filter),
          colorKey_(options.colorKey) {}

    DestinationRows Open(std::uint32_t width, std::uint32_t height, const D3DFORMAT* formats,
                         std::size_t count) override {
        if (locked_) return rows_;
        if (colorKey_ != 0 || !FilterKeepsColour(filter_) || width > INT32_MAX || height > INT32_MAX) return {};
        const RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        if (srcRect_ != nullptr && (srcRect_->left != 0 || srcRect_->top != 0 || srcRect_->right != whole.right ||
                                    srcRect_->bottom != whole.bottom))
            return {};
        if (!FillsDestinationUnscaled(surface_, destRect_, whole)) return {};
        D3DSURFACE_DESC desc{};
        if (FAILED(surface_->GetDesc(&desc))) return {};
        bool offered = false;
        for (std::size_t i = 0; i < count; ++i) offered = offered || formats[i] == desc.Format;
        if (!offered) return {};
        PixelRegion region;
        if (FAILED(lock_.Lock(&region, surface_, palette_, destRect_)) || region.format != desc.Format) {
            lock_.Unlock();
            return {};
        }
        locked_ = true;
        rows_ = {static_cast<std::uint8_t*>(region.bits), region.rowPitch, region.format};
        return rows_;
    }

    void Written() override { written_ = true; }

    bool written() const { return written_; }

    void Unlock() {
        lock_.Unlock();
        locked_ = false;
    }

private:
    IDirect3DSurface9* surface_;
    const PALETTEENTRY* palette_;
    const RECT* destRect_;
    const RECT* srcRect_;
    DWORD filter_;
    D3DCOLOR colorKey_;
    SurfaceLock lock_;
    DestinationRows rows_;
    bool locked_ = false;
    bool written_ = false;
};

// A transfer shared by threads is cut into bands of rows that start on a
// multiple of 4 (block and pair formats hold rows in groups of up to four)
// and are worth a thread's start.
constexpr std::uint32_t kBandAlignment = 4;
constexpr std::uint32_t kLeastBandRows = 64;

std::uint32_t BoxHeight(const PixelBox& box) { return box.bottom - box.top; }

// The bands a transfer is cut into: 1 unless the options allow threads and
// every band gives the bytes the whole transfer would (same size, one
// slice, no dither or error diffusion, whose patterns run across rows).
std::uint32_t BandCount(const PixelRegion& dest, const PixelRegion& source, DWORD filter,
                        const TransferOptions& options) {
    if (options.threads <= 1 || (filter & (FilterDither | FilterDiffuse)) != 0) return 1;
    const PixelBox& d = dest.box;
    const PixelBox& s = source.box;
    if (d.right - d.left != s.right - s.left || BoxHeight(d) != BoxHeight(s) || d.back - d.front != 1 ||
        s.back - s.front != 1 || d.top % kBandAlignment != 0 || s.top % kBandAlignment != 0)
        return 1;
    const std::uint32_t most = BoxHeight(d) / kLeastBandRows;
    return std::max<std::uint32_t>(1, std::min(options.threads, most));
}

// The transfer cut into `bands` bands of rows, each on a thread of its own
// (the calling thread takes the first). The destination is kept aside first
// and put back when any band fails, so a refused transfer changes nothing.
HRESULT BlitInBands(PixelRegion* dest, PixelRegion* source, DWORD filter, std::uint32_t bands) {
    DestinationBackup backup;
    if (!backup.Save(*dest)) return E_OUTOFMEMORY;
    const std::uint32_t height = BoxHeight(dest->box);
    std::uint32_t bandRows = (height + bands - 1) / bands;
    bandRows = (bandRows + kBandAlignment - 1) / kBandAlignment * kBandAlignment;
    bands = (height + bandRows - 1) / bandRows;
    std::vector<HRESULT> results;
    std::vector<std::thread> workers;
    try {
        results.assign(bands, S_OK);
        workers.reserve(bands);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    auto run = [&](std::uint32_t b) {
        PixelRegion d = *dest;
        PixelRegion s = *source;
        const std::uint32_t first = b * bandRows;
        const std::uint32_t rows = std::min(bandRows, height - first);
        d.box.top += first;
        d.box.bottom = d.box.top + rows;
        s.box.top += first;
        s.box.bottom = s.box.top + rows;
        RegionBlit blit;
        results[b] = blit.Blit(&d, &s, filter);
    };
    std::uint32_t started = 1;
    try {
        for (; started < bands; ++started) workers.emplace_back(run, started);
    } catch (const std::system_error&) {
        // No more threads: the bands not started run here.
    }
    run(0);
    for (std::uint32_t b = started; b < bands; ++b) run(b);
    for (std::thread& worker : workers) worker.join();
    for (const HRESULT result : results) {
        if (FAILED(result)) {
            backup.Restore(*dest);
            return result;
        }
    }
    return S_OK;
}

// How far the picture and the transfer's working memory together may pass
// the decoded-size limit.
constexpr std::uint64_t kWorkingAllowance = 32u << 20;

// The pixel memory a decoded picture owns, every level and face included.
std::uint64_t OwnedPixelBytes(const DecodedImage& image) {
    std::uint64_t total = 0;
    for (const DecodedImage* face = &image; face != nullptr; face = face->nextFace) {
        for (const DecodedImage* level = face; level != nullptr; level = level->nextLevel) {
            PixelMemory memory{};
            if (level->ownsPixels && MeasurePixelMemory(level->format, level->width, level->height, &memory))
                total += memory.bytes * (level->depth == 0 ? 1 : level->depth);
        }
    }
    return total;
}

HRESULT LoadMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                   const void* srcMemory, D3DFORMAT srcFormat, UINT srcPitch, const PALETTEENTRY* srcPalette,
                   const RECT* srcRect, const TransferOptions& options, std::uint64_t pictureBytes);
HRESULT LoadFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                         const void* srcData, UINT srcDataSize, const RECT* srcRect, const TransferOptions& options,
                         ImageInfo* srcInfo);

// The entry points' work; the entry points at the end of the file make sure
// the thread's record tells how each call ended.
HRESULT LoadFile(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                 const char* fileName, const RECT* srcRect, const TransferOptions& options, ImageInfo* srcInfo) {
    // The decoded image may point into the mapped bytes, so the mapping
    // stays open until the transfer is over.
    MappedFile file;
    ClearLoadError();
    HRESULT result = file.Open(fileName);
    if (SUCCEEDED(result)) {
        result = LoadFileInMemory(destSurface, destPalette, destRect, file.data, file.size, srcRect, options, srcInfo);
        if (file.size == 0 && destSurface != nullptr) {
            ClearLoadError();
            RecordLoadError(LoadErrorCause::Truncated, "the file is empty");
        }
    } else if (fileName == nullptr) {
        RecordLoadError(LoadErrorCause::InvalidCall, "no file name");
    } else if (result == E_OUTOFMEMORY) {
        RecordLoadError(LoadErrorCause::OutOfMemory, "no memory to open the file");
    } else {
        RecordLoadError(FileExists(fileName) ? LoadErrorCause::Unreadable : LoadErrorCause::NotFound, nullptr);
    }
    file.Close();
    return result;
}

HRESULT LoadFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                         const void* srcData, UINT srcDataSize, const RECT* srcRect, const TransferOptions& options,
                         ImageInfo* srcInfo) {
    DecodedImage image;
    if (destSurface == nullptr || srcData == nullptr || srcDataSize == 0) return D3DERR_INVALIDCALL;

    // The reader writes straight into the surface where it can; otherwise
    // the record is transferred below.
    // A decoded file's description reaches the caller even when the
    // transfer is then refused, as callers of these entry points expect.
    SurfaceRowSink sink(destSurface, destPalette, destRect, srcRect, options);
    HRESULT result = DecodeImageFileToRows(&image, srcData, srcDataSize, srcInfo, &sink);
    sink.Unlock();
    if (FAILED(result)) return result;
    if (sink.written()) return S_OK;

    // Only the first record (level 0 of the first face) is transferred.
    RECT chosen{};
    if (srcRect != nullptr) {
        chosen = *srcRect;
        const std::int64_t width = image.width;
        const std::int64_t height = image.height;
        if (chosen.left < 0 || chosen.right > width || chosen.left > chosen.right || chosen.top < 0 ||
            chosen.bottom > height || chosen.top > chosen.bottom) {
            RecordLoadError(LoadErrorCause::InvalidCall, "the source rectangle lies outside the picture");
            return D3DERR_INVALIDCALL;
        }
    } else {
        if (image.sourceBox.right > INT32_MAX || image.sourceBox.bottom > INT32_MAX) {
            RecordLoadError(LoadErrorCause::TooLarge);
            return E_FAIL;
        }
        chosen = {static_cast<LONG>(image.sourceBox.left), static_cast<LONG>(image.sourceBox.top),
                  static_cast<LONG>(image.sourceBox.right), static_cast<LONG>(image.sourceBox.bottom)};
    }

    result = LoadMemory(destSurface, destPalette, destRect, image.pixels, image.format, image.rowPitch,
                        image.palette, &chosen, options, OwnedPixelBytes(image));
    return SUCCEEDED(result) ? S_OK : result;
}

// `pictureBytes`: the memory the load holds already for the source picture
// (a decoded file), counted with the transfer's working memory against the
// limit on what one load holds.
HRESULT LoadMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                   const void* srcMemory, D3DFORMAT srcFormat, UINT srcPitch, const PALETTEENTRY* srcPalette,
                   const RECT* srcRect, const TransferOptions& options, std::uint64_t pictureBytes) {
    RegionBlit blit;
    SurfaceLock lock;
    ClearLoadError();
    if (destSurface == nullptr || srcMemory == nullptr || srcRect == nullptr) {
        RecordLoadError(LoadErrorCause::InvalidCall);
        return D3DERR_INVALIDCALL;
    }
    // A negative or inverted source rectangle would give a box of billions of
    // pixels; nothing sensible can be read from it.
    if (srcRect->left < 0 || srcRect->top < 0 || srcRect->left > srcRect->right || srcRect->top > srcRect->bottom) {
        RecordLoadError(LoadErrorCause::InvalidCall, "the source rectangle is negative or inverted");
        return D3DERR_INVALIDCALL;
    }
    const DWORD filter = options.filter == FilterDefault ? FilterTriangle | FilterDither : options.filter;

    PixelRegion destRegion;
    HRESULT result = lock.Lock(&destRegion, destSurface, destPalette, destRect);
    if (SUCCEEDED(result)) {
        PixelRegion srcRegion;
        srcRegion.bits = const_cast<void*>(srcMemory);
        srcRegion.format = srcFormat;
        srcRegion.rowPitch = srcPitch;
        srcRegion.slicePitch = 0;
        srcRegion.extent = {static_cast<std::uint32_t>(srcRect->left), static_cast<std::uint32_t>(srcRect->top),
                            static_cast<std::uint32_t>(srcRect->right), static_cast<std::uint32_t>(srcRect->bottom),
                            0, 1};
        srcRegion.box = srcRegion.extent;
        srcRegion.colorKey = options.colorKey;
        destRegion.quality = options.quality;
        srcRegion.palette = srcPalette;
        // The limit bounds the picture; with the transfer's working memory
        // a load may pass it by kWorkingAllowance at most, which the working
        // rows of everyday sizes (even 16384 pixels wide) stay well within.
        const std::uint32_t bands = BandCount(destRegion, srcRegion, filter, options);
        // Each band works in its own rows; a shared transfer also keeps the
        // destination's bytes aside.
        PixelMemory destination{};
        const std::uint64_t kept =
            bands > 1 && MeasurePixelMemory(destRegion.format, destRegion.box.right, destRegion.box.bottom, &destination)
                ? destination.bytes
                : 0;
        const std::uint64_t working = TransferWorkingBytes(srcRegion.box, destRegion.box, filter) * bands + kept;
        const std::uint64_t limit = PixelMemoryLimit() + kWorkingAllowance;
        if (working > limit || pictureBytes > limit - working) {
            char detail[128];
            std::snprintf(detail, sizeof(detail), "the transfer needs %llu MiB beside the %llu MiB picture, above %llu MiB",
                          static_cast<unsigned long long>(working >> 20),
                          static_cast<unsigned long long>(pictureBytes >> 20),
                          static_cast<unsigned long long>(limit >> 20));
            RecordLoadError(LoadErrorCause::TooLarge, detail);
            result = E_OUTOFMEMORY;
        } else {
            result = bands > 1 ? BlitInBands(&destRegion, &srcRegion, filter, bands)
                               : blit.Blit(&destRegion, &srcRegion, filter);
        }
        if (SUCCEEDED(result)) {
            result = S_OK;
        } else if (result == D3DERR_INVALIDCALL) {
            RecordLoadError(LoadErrorCause::InvalidCall, "bad filter value");
        } else if (result == E_OUTOFMEMORY) {
            RecordLoadError(LoadErrorCause::OutOfMemory);  // unless too large is on record
        } else {
            RecordLoadError(LoadErrorCause::NoConversion, DescribeFormatPair(srcFormat, destRegion.format).c_str());
        }
    } else {
        RecordLoadError(result == D3DERR_INVALIDCALL ? LoadErrorCause::InvalidCall : LoadErrorCause::DeviceError,
                        result == D3DERR_INVALIDCALL ? "the destination rectangle lies outside the surface" : nullptr);
    }
    // Writes a temporary copy back into the destination, also after a failed
    // transfer.
    lock.Unlock();
    return result;
}

// Whether `options` can be carried out at all; the filter word is checked by
// the transfer, which knows which filters apply.
bool ValidQuality(const TransferOptions& options) {
    switch (options.quality) {
    case BlockQuality::Fast:
    case BlockQuality::Normal:
    case BlockQuality::Best:
        return true;
    }
    return false;
}

TransferOptions OptionsOf(DWORD filter, D3DCOLOR colorKey) {
    TransferOptions options;
    options.filter = filter;
    options.colorKey = colorKey;
    return options;
}

// Runs an entry point's work so that no exception leaves it: an allocation
// that throws on the way is the out-of-memory failure it is, anything else
// a failure with no more specific cause. The thread's record is written here
// and nowhere after.
template <typename Work>
HRESULT RunEntryPoint(const TransferOptions& options, Work work) {
    ClearLoadError();
    HRESULT result = E_FAIL;
    try {
        if (!ValidQuality(options)) {
            RecordLoadError(LoadErrorCause::InvalidCall, "unknown block quality");
            result = D3DERR_INVALIDCALL;
        } else {
            result = work();
        }
    } catch (const std::bad_alloc&) {
        ClearLoadError();
        RecordLoadError(LoadErrorCause::OutOfMemory);
        result = E_OUTOFMEMORY;
    } catch (...) {
        result = E_FAIL;
    }
    return EndEntryPoint(result, LoadErrorCause::NoConversion);
}

}  // namespace

HRESULT LoadSurfaceFromFileWith(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                const RECT* destRect, const char* fileName, const RECT* srcRect,
                                TransferOptions options, ImageInfo* srcInfo) {
    return RunEntryPoint(options, [&] {
        return LoadFile(destSurface, destPalette, destRect, fileName, srcRect, options, srcInfo);
    });
}

HRESULT LoadSurfaceFromFileInMemoryWith(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                        const RECT* destRect, const void* srcData, UINT srcDataSize,
                                        const RECT* srcRect, TransferOptions options, ImageInfo* srcInfo) {
    return RunEntryPoint(options, [&] {
        return LoadFileInMemory(destSurface, destPalette, destRect, srcData, srcDataSize, srcRect, options, srcInfo);
    });
}

HRESULT LoadSurfaceFromMemoryWith(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                  const RECT* destRect, const void* srcMemory, D3DFORMAT srcFormat, UINT srcPitch,
                                  const PALETTEENTRY* srcPalette, const RECT* srcRect, TransferOptions options) {
    return RunEntryPoint(options, [&] {
        return LoadMemory(destSurface, destPalette, destRect, srcMemory, srcFormat, srcPitch, srcPalette, srcRect,
                          options, 0);
    });
}

HRESULT LoadSurfaceFromFile(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                            const char* fileName, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey,
                            ImageInfo* srcInfo) {
    return LoadSurfaceFromFileWith(destSurface, destPalette, destRect, fileName, srcRect, OptionsOf(filter, colorKey),
                                   srcInfo);
}

HRESULT LoadSurfaceFromFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                    const RECT* destRect, const void* srcData, UINT srcDataSize,
                                    const RECT* srcRect, DWORD filter, D3DCOLOR colorKey, ImageInfo* srcInfo) {
    return LoadSurfaceFromFileInMemoryWith(destSurface, destPalette, destRect, srcData, srcDataSize, srcRect,
                                           OptionsOf(filter, colorKey), srcInfo);
}

HRESULT LoadSurfaceFromMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                              const void* srcMemory, D3DFORMAT srcFormat, UINT srcPitch,
                              const PALETTEENTRY* srcPalette, const RECT* srcRect, DWORD filter,
                              D3DCOLOR colorKey) {
    return LoadSurfaceFromMemoryWith(destSurface, destPalette, destRect, srcMemory, srcFormat, srcPitch, srcPalette,
                                     srcRect, OptionsOf(filter, colorKey));
}

}  // namespace qv

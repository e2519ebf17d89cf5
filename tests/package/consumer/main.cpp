// The README's "Using the library" example, built against the installed
// package: loads a picture into a surface on a device without a window and
// reads its pixels. Keep it in step with the README. The checks after it
// make the package test fail when the example goes wrong.
#include <quorvane/quorvane.h>
#include <quorvane/platform/win_types_global.h>  // HRESULT, FAILED, ... without qv::

#include <cstdio>

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : "heightmap.png";

    // A device without a window (D3DDEVTYPE_NULLREF): surfaces live in memory.
    IDirect3DDevice9* device = nullptr;
    if (FAILED(qv::CreateHeadlessDevice(&device))) return 1;

    // Load the picture, whatever its format, scaled into a 256 x 256
    // A8R8G8B8 surface (filter -1: triangle filter with dither).
    IDirect3DSurface9* surface = nullptr;
    device->CreateOffscreenPlainSurface(256, 256, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    qv::ImageInfo info{};
    const HRESULT hr = qv::LoadSurfaceFromFile(surface, nullptr, nullptr, file, nullptr, qv::FilterDefault, 0, &info);
    if (FAILED(hr)) {
        const qv::LoadError error = qv::GetLastLoadError();
        std::fprintf(stderr, "%s: %s %s\n", file, qv::DescribeLoadErrorCause(error.cause), error.detail);
        return 2;
    }

    // Read the pixels: rows are `Pitch` bytes apart.
    D3DLOCKED_RECT locked{};
    surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    const auto* row = static_cast<const std::uint32_t*>(locked.pBits);
    const std::uint32_t first = row[0];
    surface->UnlockRect();
    std::printf("%s: %u x %u, %s file; pixel (0, 0) is 0x%08X\n", file, info.width, info.height,
                qv::ImageFileFormatName(info.fileFormat), first);

    // Beyond the README: a pixel-format look-up and a dispatched math call.
    qv::Matrix a{}, b{}, product{};
    for (int i = 0; i < 4; ++i) a.m[i][i] = b.m[i][i] = 2.0f;
    qv::MatrixMultiply(&product, &a, &b);
    const bool ok = info.width > 0 && (first >> 24) == 0xFF && product.m[3][3] == 4.0f &&
                    qv::LookUpPixelFormat(D3DFMT_P8).bitsPerPixel == 8;

    surface->Release();
    device->Release();
    std::puts(ok ? "consumer ok" : "consumer failed");
    return ok ? 0 : 3;
}

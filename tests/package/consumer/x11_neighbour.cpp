// A program that uses X11 beside Quorvane. X11's headers declare a BOOL and a
// BYTE of their own (an unsigned char each) and define macros such as None,
// True, False and Bool; Quorvane's headers compile after them, take none of
// X11's names and define no TRUE or FALSE of their own.
#include <X11/Xlib.h>
#include <X11/Xmd.h>

#include <quorvane/quorvane.h>

#include <cstdint>
#include <cstdio>
#include <type_traits>

static_assert(std::is_same_v<BOOL, CARD8>, "BOOL is X11's");
static_assert(std::is_same_v<qv::BOOL, std::int32_t>, "Quorvane's BOOL stays in namespace qv");
static_assert(std::is_same_v<decltype(D3DPRESENT_PARAMETERS::Windowed), qv::BOOL>);

// x11_neighbour_after.cpp: the same headers in the other order.
bool LoadedWithQuorvaneFirst(const char* file);

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : "heightmap.png";

    // An X11 call that needs no display: the program links libX11 too.
    const KeySym escape = XStringToKeysym("Escape");
    const BOOL x11Flag = True;

    IDirect3DDevice9* device = nullptr;
    if (qv::FAILED(qv::CreateHeadlessDevice(&device))) return 1;
    IDirect3DSurface9* surface = nullptr;
    device->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    const qv::RECT half = {0, 0, 16, 32};
    const qv::HRESULT loaded = qv::LoadSurfaceFromFile(surface, nullptr, &half, file, nullptr, qv::FilterBox, 0, nullptr);
    surface->Release();
    device->Release();

    const bool ok = qv::SUCCEEDED(loaded) && escape != NoSymbol && x11Flag == 1 && LoadedWithQuorvaneFirst(file);
    std::printf("x11 neighbour: load 0x%08X, %s\n", static_cast<unsigned>(loaded), ok ? "ok" : "failed");
    return ok ? 0 : 1;
}

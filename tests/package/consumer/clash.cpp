// A program with functions of its own under the names of Windows kernel,
// window and registry calls, as a program ported from Windows or one that
// links another compatibility library has. It links the library and uses
// it: no name of the library's meets these.
#include <quorvane/quorvane.h>
#include <quorvane/platform/win_types_global.h>

#include <cstdio>
#include <cstring>

// The program's own, with signatures unlike the Windows ones.
int CreateFileA(const char* name) { return name != nullptr && std::strlen(name) == 4 ? 41 : 0; }
int MessageBoxA(int code) { return code + 1; }
long RegOpenKeyA(long key) { return key * 2; }

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : "heightmap.png";
    qv::SetDebugOutputHandler([](const char*, void*) {}, nullptr);

    IDirect3DDevice9* device = nullptr;
    if (FAILED(qv::CreateHeadlessDevice(&device))) return 1;
    IDirect3DSurface9* surface = nullptr;
    device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    const HRESULT loaded = qv::LoadSurfaceFromFile(surface, nullptr, nullptr, file, nullptr, qv::FilterBox, 0, nullptr);
    surface->Release();
    device->Release();

    const bool own = CreateFileA("abcd") == 41 && MessageBoxA(1) == 2 && RegOpenKeyA(21) == 42;
    std::printf("clash: load 0x%08X, own functions %s\n", static_cast<unsigned>(loaded), own ? "ok" : "wrong");
    return SUCCEEDED(loaded) && own ? 0 : 1;
}

// The drawing backend behind a device. The device keeps all state and calls
// its renderer only when something changes, so a backend sees no redundant
// calls. A NULLREF device has no renderer at all. Which renderer a HAL device
// gets is chosen by ChooseRenderer (platform/backend_choice.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "quorvane/platform/d3d9.h"

namespace qv::platform {

class Renderer {
public:
    virtual ~Renderer() = default;

    // Clears the whole target, or only `rects` (in back-buffer pixels, top
    // row 0) when count is not zero.
    virtual void Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z) = 0;
    // The product world x view x projection, row-major for row vectors.
    virtual void SetTransform(const D3DMATRIX& worldViewProjection) = 0;
    virtual void SetCullMode(DWORD cullMode) = 0;
    // Lighting with no lights set: every vertex comes out black.
    virtual void SetLighting(bool enabled) = 0;
    virtual void SetDepthTest(bool enabled, DWORD compare, bool write) = 0;

    // GPU copies of vertex buffers: a buffer object per vertex buffer,
    // filled on Unlock and drawn from there.
    virtual std::uint32_t CreateBufferObject() = 0;
    virtual void UploadBufferObject(std::uint32_t buffer, const void* data, std::size_t bytes) = 0;
    virtual void DeleteBufferObject(std::uint32_t buffer) = 0;

    // Draws from a buffer object whose layout is XYZ | DIFFUSE (16 bytes).
    virtual void Draw(D3DPRIMITIVETYPE type, std::uint32_t buffer, std::size_t offsetBytes,
                      std::uint32_t stride, std::uint32_t startVertex, std::uint32_t vertexCount) = 0;
    virtual void Present(bool waitForRefresh) = 0;
};

// Creates the OpenGL renderer in the SDL window behind `focusWindow` (or in a
// window of its own). Null with the reason in *why when it cannot.
std::unique_ptr<Renderer> CreateOpenGLRenderer(HWND focusWindow, const D3DPRESENT_PARAMETERS& parameters,
                                               std::string* why);
// How the processor renderer works: the threads that draw (the caller's
// included) and whether its vectorised code may use AVX2.
struct ProcessorRendererOptions {
    int threads = 1;
    bool avx2 = false;
};
// Every processor, and AVX2 where the processor reports it.
ProcessorRendererOptions DefaultProcessorRendererOptions();
// Creates the renderer that draws on the processor and shows its frames in
// the SDL window behind `focusWindow` (or a window of its own). Null with
// the reason in *why when it cannot.
std::unique_ptr<Renderer> CreateProcessorRenderer(HWND focusWindow, const D3DPRESENT_PARAMETERS& parameters,
                                                  const ProcessorRendererOptions& options, std::string* why);
// Whether an OpenGL context can be made on the display, and the name its
// driver gives itself (GL_RENDERER) in *glRenderer. Asks once a process
// (the driver does not change) with a hidden window of its own.
bool ProbeOpenGl(std::string* glRenderer);

// Creates the renderer that draws and presents nothing.
std::unique_ptr<Renderer> CreateNullRenderer();

}  // namespace qv::platform

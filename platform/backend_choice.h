// Which renderer a HAL device draws with and how it presents its frames,
// decided from what the platform reports. Pure functions: the reports are
// gathered by the callers (direct3d.cpp, gl/gl_renderer.cpp).
#pragma once

#include <string>
#include <string_view>

namespace qv::platform {

enum class RendererKind {
    None,       // no device can be made: no display
    OpenGL,     // OpenGL in an SDL window
    Processor,  // drawn on the processor, shown through the display
    Null,       // draws and presents nothing (asked for by the registry)
};

struct RendererReport {
    bool display = false;        // a display could be opened
    std::string rendererSwitch;  // registry "QuorvaneRenderer": "", "opengl", "processor" or "null", any case
    bool glContext = false;      // an OpenGL context could be made on the display
    std::string glRenderer;      // that context's driver's name for itself (GL_RENDERER)
};

// Without a switch, a GPU's OpenGL draws, and the processor renderer takes
// over where the GL driver is itself a software rasterizer or no context can
// be made. "opengl" keeps OpenGL on any driver; a switch this version does
// not know counts as none.
RendererKind ChooseRenderer(const RendererReport& report);

// Whether the registry switch names no renderer this version knows (the
// caller says so once, and the usual choice stands). Empty is no switch.
bool IsUnknownRendererSwitch(std::string_view rendererSwitch);

enum class PresenterKind {
    Swap,             // the frame was drawn into the window's back buffer: swap it
    GlScaled,         // the GL draws the off-screen frame scaled into the window
    ProcessorScaled,  // the processor scales it into an X shared-memory image
};

struct PresenterReport {
    bool frameScaled = false;  // the window shows the back buffer at another size
    std::string glRenderer;    // the GL driver's own name for itself (GL_RENDERER)
    bool xSharedMemory = false;  // the window can show an X shared-memory image of its pixels
    bool processorScalingSwitch = true;  // registry "QuorvaneProcessorScaling" (default on)
};

PresenterKind ChoosePresenter(const PresenterReport& report);

// Mesa's software rasterizers (llvmpipe, softpipe, swrast), from the name
// the GL driver reports.
bool IsSoftwareRasterizer(std::string_view glRenderer);

}  // namespace qv::platform

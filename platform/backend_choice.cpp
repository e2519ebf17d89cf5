// The renderer and presenter choices.
#include "platform/backend_choice.h"

#include <strings.h>

namespace qv::platform {

RendererKind ChooseRenderer(const RendererReport& report) {
    if (strcasecmp(report.rendererSwitch.c_str(), "null") == 0) return RendererKind::Null;
    // "opengl", nothing, or a name this version does not know: the GL one.
    return report.display ? RendererKind::OpenGL : RendererKind::None;
}

// A software rasterizer draws the scaled rectangle through its general pixel
// pipeline, slower than reading the frame back and scaling it with vector
// code into an image the X server shows; a hardware GL scales for nothing.
PresenterKind ChoosePresenter(const PresenterReport& report) {
    if (!report.frameScaled) return PresenterKind::Swap;
    if (report.processorScalingSwitch && report.xSharedMemory && IsSoftwareRasterizer(report.glRenderer))
        return PresenterKind::ProcessorScaled;
    return PresenterKind::GlScaled;
}

bool IsSoftwareRasterizer(std::string_view glRenderer) {
    return glRenderer.find("llvmpipe") != std::string_view::npos ||
           glRenderer.find("softpipe") != std::string_view::npos;
}

}  // namespace qv::platform

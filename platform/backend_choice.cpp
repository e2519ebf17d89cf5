// The renderer and presenter choices.
#include "platform/backend_choice.h"

#include <strings.h>

namespace qv::platform {

namespace {

bool SwitchIs(const std::string& value, const char* name) { return strcasecmp(value.c_str(), name) == 0; }

}  // namespace

RendererKind ChooseRenderer(const RendererReport& report) {
    const std::string& choice = report.rendererSwitch;
    if (SwitchIs(choice, "null")) return RendererKind::Null;
    if (!report.display) return RendererKind::None;
    if (SwitchIs(choice, "opengl")) return RendererKind::OpenGL;
    if (SwitchIs(choice, "processor")) return RendererKind::Processor;
    // No switch, or one this version does not know: a GPU draws, and the
    // processor renderer does better than a GL that runs on the processor.
    if (!report.glContext || IsSoftwareRasterizer(report.glRenderer)) return RendererKind::Processor;
    return RendererKind::OpenGL;
}

bool IsUnknownRendererSwitch(std::string_view rendererSwitch) {
    const std::string value(rendererSwitch);
    return !value.empty() && !SwitchIs(value, "null") && !SwitchIs(value, "opengl") && !SwitchIs(value, "processor");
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
           glRenderer.find("softpipe") != std::string_view::npos ||
           glRenderer.find("swrast") != std::string_view::npos;
}

}  // namespace qv::platform

// The GL's own presenters: the swap of a frame drawn into the window, and
// the off-screen frame drawn scaled into it.
#include <SDL.h>

#include "platform/gl/presenter.h"

namespace qv::platform {
namespace {

class SwapPresenter final : public Presenter {
public:
    bool Show(const FrameToShow& frame) override {
        SDL_GL_SwapWindow(frame.window);
        return true;
    }
    bool DisturbsVertexState() const override { return false; }
};

class GlScaledPresenter final : public Presenter {
public:
    bool Show(const FrameToShow& frame) override {
        if (frame.offscreen == nullptr) return false;
        frame.offscreen->Show(frame.windowWidth, frame.windowHeight);
        SDL_GL_SwapWindow(frame.window);
        return true;
    }
    // The scaled rectangle is drawn with a vertex pointer of its own.
    bool DisturbsVertexState() const override { return true; }
};

}  // namespace

std::unique_ptr<Presenter> CreatePresenter(PresenterKind kind) {
    switch (kind) {
        case PresenterKind::Swap: return std::make_unique<SwapPresenter>();
        case PresenterKind::GlScaled: return std::make_unique<GlScaledPresenter>();
        case PresenterKind::ProcessorScaled: return CreateProcessorScaledPresenter();
    }
    return nullptr;
}

}  // namespace qv::platform

// How a GL renderer shows a finished frame in its window: one presenter per
// way (swapping the window's back buffer, the GL scaling an off-screen frame,
// the processor scaling it into an X shared-memory image), chosen by
// ChoosePresenter (platform/backend_choice.h).
#pragma once

#include <SDL.h>

#include <memory>

#include "platform/backend_choice.h"
#include "platform/gl/scaled_frame.h"

namespace qv::platform {

// The frame to show and where. `offscreen` holds the frame when the window
// does not show the back buffer at its own size (it is then bound as the
// framebuffer); otherwise the frame is in the window's back buffer.
struct FrameToShow {
    SDL_Window* window = nullptr;
    int width = 0, height = 0;              // the back buffer
    int windowWidth = 0, windowHeight = 0;  // the window's drawable
    ScaledFrame* offscreen = nullptr;
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows the frame. False when this presenter cannot show frames in this
    // window (and never will): the renderer then asks another.
    virtual bool Show(const FrameToShow& frame) = 0;
    // Whether Show changes the GL's vertex arrays or buffer bindings, which
    // the renderer must then set again before its next draw.
    virtual bool DisturbsVertexState() const = 0;
};

std::unique_ptr<Presenter> CreatePresenter(PresenterKind kind);

// The processor-scaled presenter (platform/x11/processor_presenter.cpp).
std::unique_ptr<Presenter> CreateProcessorScaledPresenter();

}  // namespace qv::platform

// The window a processor-drawn frame is shown in: the caller's window (or
// one of its own), windowed or full screen, and the way frames reach it. A
// frame of the back buffer's size goes into an X shared-memory image of the
// window (or, where there is none, SDL's window surface), scaled with its
// proportions kept when the window has another size (full screen on a
// display without a mode of the back buffer's size).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdl/full_screen.h"
#include "platform/x11/frame_scaler.h"
#include "platform/x11/window_image.h"
#include "quorvane/platform/d3d9.h"

namespace qv::platform {

class FrameWindow {
public:
    FrameWindow() = default;
    ~FrameWindow();
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    // Takes the window behind `focusWindow` (or makes one of the back
    // buffer's size) and makes it full screen unless `parameters.Windowed`.
    // False with the reason in *why.
    bool Open(HWND focusWindow, const D3DPRESENT_PARAMETERS& parameters, std::string* why);

    // Shows a `width` x `height` frame of B, G, R, X words, top row first.
    void Show(const std::uint32_t* pixels, int width, int height);

private:
    bool ShowInImage(const std::uint32_t* pixels, int width, int height, int windowWidth, int windowHeight);
    bool ShowInSurface(const std::uint32_t* pixels, int width, int height, int windowWidth, int windowHeight);

    SDL_Window* window_ = nullptr;
    bool ownsWindow_ = false;
    WindowPlacement placement_;  // where a caller's window was before full screen

    std::unique_ptr<WindowImage> image_;
    bool imageFailed_ = false;  // no X shared-memory image for this window: the SDL surface serves
    FrameScaler scaler_;
    int scaledFrom_[2] = {0, 0}, scaledTo_[2] = {0, 0};  // what the scaler is prepared for
};

}  // namespace qv::platform

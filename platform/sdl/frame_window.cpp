// The processor renderer's window (frame_window.h).
#include "platform/sdl/frame_window.h"

#include <cstring>

#include "platform/gl/scaled_frame.h"
#include "platform/platform_internal.h"
#include "platform/sdl/full_screen.h"

namespace qv::platform {

// The image is reset in the body because as a member it would otherwise be destroyed only after
// GiveBackWindow has released or destroyed the window it belongs to.
FrameWindow::~FrameWindow() {
    image_.reset();
    GiveBackWindow(window_, ownsWindow_, placement_);
}

bool FrameWindow::Open(HWND focusWindow, const D3DPRESENT_PARAMETERS& parameters, std::string* why) {
    const char* noVideo = nullptr;
    if (!StartVideo(&noVideo)) {
        *why = noVideo;
        return false;
    }
    const int width = static_cast<int>(parameters.BackBufferWidth);
    const int height = static_cast<int>(parameters.BackBufferHeight);
    // A focus window is retained, not just looked up, so that its destruction only hides it until
    // GiveBackWindow releases it. A handle that is not one of this program's windows fails rather
    // than falling back to a new window.
    window_ = focusWindow ? RetainSdlWindow(focusWindow) : nullptr;
    if (focusWindow != nullptr && window_ == nullptr) {
        *why = "the focus window is not a window of this program";
        return false;
    }
    if (window_ == nullptr) {
        window_ = SDL_CreateWindow("Quorvane", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                   SDL_WINDOW_SHOWN);
        if (window_ == nullptr) {
            *why = std::string("no window could be created: ") + SDL_GetError();
            return false;
        }
        ownsWindow_ = true;
    }
    // EnterFullScreen's result is not needed here: Show compares the frame with the window's
    // current size on every call and scales whenever they differ.
    if (!parameters.Windowed) {
        EnterFullScreen(window_, width, height, static_cast<int>(parameters.FullScreen_RefreshRateInHz),
                        &placement_);
    }
    return true;
}

void FrameWindow::Show(const std::uint32_t* pixels, int width, int height) {
    // The window's size as SDL knows it from the display's notifications:
    // a window manager may resize it at any time.
    int windowWidth = 0, windowHeight = 0;
    SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
    if (windowWidth <= 0 || windowHeight <= 0) return;  // minimised: nothing shows
    // imageFailed_ never goes back to false, so once no image can be made, every later frame goes
    // to the window surface. A frame the surface cannot take either is dropped.
    if (!imageFailed_ && ShowInImage(pixels, width, height, windowWidth, windowHeight)) return;
    imageFailed_ = true;
    ShowInSurface(pixels, width, height, windowWidth, windowHeight);
}

// Copies or scales the frame into `target` (rows `pitch` bytes apart) of a
// `windowWidth` x `windowHeight` window; the bars beside a scaled picture
// are left as they are.
namespace {

struct Placement {
    FittedRect fitted;
    bool scaled;
};

// A 640 x 480 frame in a 640 x 480 window is copied whole at the origin. In a 1920 x 1080 window
// it goes to FitPicture's rectangle and is scaled.
Placement PlaceFrame(int width, int height, int windowWidth, int windowHeight) {
    if (windowWidth == width && windowHeight == height) return {{0, 0, width, height}, false};
    return {FitPicture(width, height, windowWidth, windowHeight), true};
}

}  // namespace

bool FrameWindow::ShowInImage(const std::uint32_t* pixels, int width, int height, int windowWidth,
                              int windowHeight) {
    // A new image is made whenever the window's size changes. It starts black, so the bars beside
    // a scaled picture stay black.
    if (image_ == nullptr || image_->width() != windowWidth || image_->height() != windowHeight) {
        image_.reset();
        image_ = WindowImage::Create(window_, windowWidth, windowHeight);  // black at first
        if (image_ == nullptr) return false;
    }
    const Placement place = PlaceFrame(width, height, windowWidth, windowHeight);
    image_->WaitUntilCopied();
    // The picture starts fitted.y rows down and fitted.x pixels of 4 bytes across: with x 240 and
    // y 0, that is 960 bytes into the first row.
    std::uint8_t* target = image_->pixels() + place.fitted.y * image_->pitch() + std::ptrdiff_t{4} * place.fitted.x;
    const auto* source = reinterpret_cast<const std::uint8_t*>(pixels);
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{4} * width;
    if (!place.scaled) {
        for (int row = 0; row < height; ++row)
            std::memcpy(target + row * image_->pitch(), source + row * rowBytes, static_cast<std::size_t>(rowBytes));
    } else {
        // The scaler is prepared again only when the frame size or the fitted size changes. The
        // image and surface paths share scaledFrom_ and scaledTo_, since both give the same fitted
        // rectangle.
        if (scaledFrom_[0] != width || scaledFrom_[1] != height || scaledTo_[0] != place.fitted.width ||
            scaledTo_[1] != place.fitted.height) {
            scaler_.Prepare(width, height, place.fitted.width, place.fitted.height);
            scaledFrom_[0] = width;
            scaledFrom_[1] = height;
            scaledTo_[0] = place.fitted.width;
            scaledTo_[1] = place.fitted.height;
        }
        scaler_.Scale(source, rowBytes, target, image_->pitch());
    }
    image_->Show();
    return true;
}

bool FrameWindow::ShowInSurface(const std::uint32_t* pixels, int width, int height, int windowWidth,
                                int windowHeight) {
    // The surface must hold 32-bit pixels with red in 0x00FF0000, green in 0x0000FF00 and blue in
    // 0x000000FF, so that the frame's words can be copied unconverted.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != 4 || surface->format->Rmask != 0x00FF0000u ||
        surface->format->Gmask != 0x0000FF00u || surface->format->Bmask != 0x000000FFu)
        return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const Placement place = PlaceFrame(width, height, windowWidth, windowHeight);
    // The surface may be smaller than the window size SDL reported, and writing past it would
    // overrun. The lock taken above is undone before giving up.
    if (surface->w < place.fitted.x + place.fitted.width || surface->h < place.fitted.y + place.fitted.height) {
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return false;
    }
    auto* target = static_cast<std::uint8_t*>(surface->pixels) + place.fitted.y * surface->pitch +
                   std::ptrdiff_t{4} * place.fitted.x;
    const auto* source = reinterpret_cast<const std::uint8_t*>(pixels);
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{4} * width;
    if (!place.scaled) {
        for (int row = 0; row < height; ++row)
            std::memcpy(target + row * surface->pitch, source + row * rowBytes, static_cast<std::size_t>(rowBytes));
    } else {
        if (scaledFrom_[0] != width || scaledFrom_[1] != height || scaledTo_[0] != place.fitted.width ||
            scaledTo_[1] != place.fitted.height) {
            scaler_.Prepare(width, height, place.fitted.width, place.fitted.height);
            scaledFrom_[0] = width;
            scaledFrom_[1] = height;
            scaledTo_[0] = place.fitted.width;
            scaledTo_[1] = place.fitted.height;
        }
        scaler_.Scale(source, rowBytes, target, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // The copy counts only if SDL managed to put the surface on screen.
    return SDL_UpdateWindowSurface(window_) == 0;
}

}  // namespace qv::platform

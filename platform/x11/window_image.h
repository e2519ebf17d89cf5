// An image in memory shared with the X server, shown in a window: a frame
// written into it reaches the screen with one copy made by the server.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv::platform {

class WindowImage {
public:
    // A `width` x `height` image for `window`, black at first. Null where
    // it cannot be had: not an X11 window, an X server without shared
    // memory (a remote one), or a window whose pixels are not 24-bit colour
    // stored as B, G, R, X bytes.
    static std::unique_ptr<WindowImage> Create(SDL_Window* window, int width, int height);
    // Whether Create can work for `window`: an X11 window with 24-bit
    // B, G, R, X pixels on a server with shared memory.
    static bool Supported(SDL_Window* window);
    ~WindowImage();
    WindowImage(const WindowImage&) = delete;
    WindowImage& operator=(const WindowImage&) = delete;

    int width() const;
    int height() const;
    std::ptrdiff_t pitch() const;
    // Top row first, B, G, R, X bytes a pixel.
    std::uint8_t* pixels();

    // Waits until the server has copied the image last shown: only then may
    // it be written again.
    void WaitUntilCopied();
    // Has the server copy the whole image into the window, without waiting.
    void Show();

private:
    struct X11State;
    explicit WindowImage(std::unique_ptr<X11State> state);
    std::unique_ptr<X11State> x11_;  // Xlib's types stay out of this header
};

}  // namespace qv::platform

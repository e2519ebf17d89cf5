// Full screen for a renderer's window, shared by the OpenGL and processor
// renderers: a display mode of the back buffer's size where the display has
// one, else a window over the whole display that shows the frame scaled; and
// the window given back as it was when the renderer ends.
#pragma once

#include <SDL.h>

namespace qv::platform {

// Where a caller's window was before it was placed over the display.
struct WindowPlacement {
    bool placed = false;
    SDL_Rect from{};
};

// Makes `window` full screen for a back buffer of width x height. True when
// no mode of that size could be set and the window covers the display
// instead, so that frames are shown scaled.
bool EnterFullScreen(SDL_Window* window, int width, int height, int refreshRate, WindowPlacement* placement);

// Leaves full screen and gives the window back: a caller's window returns to
// where and how large it was and is released, a window of the renderer's own
// is destroyed.
void GiveBackWindow(SDL_Window* window, bool ownsWindow, const WindowPlacement& placement);

}  // namespace qv::platform

// Full screen for a renderer's window (full_screen.h).
#include "platform/sdl/full_screen.h"

#include "platform/platform_internal.h"

namespace qv::platform {

bool EnterFullScreen(SDL_Window* window, int width, int height, int refreshRate, WindowPlacement* placement) {
    SDL_DisplayMode wanted{}, closest{};
    wanted.w = width;
    wanted.h = height;
    wanted.refresh_rate = refreshRate;
    const int found = SDL_GetWindowDisplayIndex(window);
    const int display = found < 0 ? 0 : found;
    if (SDL_GetClosestDisplayMode(display, &wanted, &closest) != nullptr && closest.w == width &&
        closest.h == height && SDL_SetWindowDisplayMode(window, &closest) == 0 &&
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0) {
        return false;
    }
    // The window is first placed over the whole display by hand: a window
    // manager sizes a full-screen window to the display, but without one
    // nothing else would, and the window would stay a back-buffer sized
    // window in a corner.
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
        SDL_GetWindowPosition(window, &placement->from.x, &placement->from.y);
        SDL_GetWindowSize(window, &placement->from.w, &placement->from.h);
        placement->placed = true;
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, bounds.w, bounds.h);
    }
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return true;
}

void GiveBackWindow(SDL_Window* window, bool ownsWindow, const WindowPlacement& placement) {
    if (window == nullptr) return;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window, 0);
    if (ownsWindow) {
        SDL_DestroyWindow(window);
        return;
    }
    if (placement.placed) {
        SDL_SetWindowSize(window, placement.from.w, placement.from.h);
        SDL_SetWindowPosition(window, placement.from.x, placement.from.y);
    }
    ReleaseSdlWindow(window);
}

}  // namespace qv::platform

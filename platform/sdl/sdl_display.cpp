// The real display: SDL2's video subsystem.
#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/backends.h"
#include "platform/win_user.h"

namespace qv::platform {
namespace {

// libwayland writes a complaint to standard error when it has no runtime
// folder to find a compositor in, and SDL tries it once X11 has failed.
bool WaylandCannotConnect() {
    const char* display = SDL_getenv("WAYLAND_DISPLAY");
    if (display != nullptr && display[0] == '/') return false;
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    return runtime == nullptr || runtime[0] == '\0';
}

int VirtualKeyOf(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return 'A' + (code - SDL_SCANCODE_A);
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return '1' + (code - SDL_SCANCODE_1);
    switch (code) {
        case SDL_SCANCODE_0: return '0';
        case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
        case SDL_SCANCODE_RETURN: return VK_RETURN;
        case SDL_SCANCODE_SPACE: return VK_SPACE;
        case SDL_SCANCODE_LEFT: return VK_LEFT;
        case SDL_SCANCODE_UP: return VK_UP;
        case SDL_SCANCODE_RIGHT: return VK_RIGHT;
        case SDL_SCANCODE_DOWN: return VK_DOWN;
        default: return 0;
    }
}

class SdlDisplay final : public DisplayBackend {
public:
    bool Start(const char** why) override {
        if (started_) return true;
        if (!failed_) {
            // Our own windows decide when the program ends, not SDL.
            SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
            SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
            // Unless the user chose the drivers, probe none that can only fail.
            if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && WaylandCannotConnect())
                SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
                // SDL falls back to drivers that show nothing to anyone;
                // without a display there is nothing to open a window on.
                const char* driver = SDL_GetCurrentVideoDriver();
                const bool invisible =
                    driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
                if (!invisible || SDL_getenv("SDL_VIDEODRIVER") != nullptr) {
                    started_ = true;
                    return true;
                }
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
            }
            failed_ = true;
        }
        if (why) *why = "no display could be opened (is DISPLAY set?)";
        return false;
    }

    SDL_Window* CreateWindow(const char* title, int x, int y, int width, int height, bool visible,
                             std::string* why) override {
        // Ready for an OpenGL context.
        const Uint32 flags = SDL_WINDOW_OPENGL | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
        SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags);
        if (window == nullptr) *why = SDL_GetError();
        return window;
    }

    void DestroyWindow(SDL_Window* window) override { SDL_DestroyWindow(window); }

    bool ShowWindow(SDL_Window* window, bool show) override {
        const bool wasVisible = (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
        if (show) {
            SDL_ShowWindow(window);
            SDL_RaiseWindow(window);
        } else {
            SDL_HideWindow(window);
        }
        return wasVisible;
    }

    void TakeEvents(std::vector<DisplayEvent>* events) override {
        if (!started_) return;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                        Add(events, DisplayEvent::Kind::Close, event.window.windowID, 0);
                    if (event.window.event == SDL_WINDOWEVENT_ENTER)
                        Add(events, DisplayEvent::Kind::PointerOver, event.window.windowID, 0);
                    break;
                case SDL_MOUSEMOTION:
                    Add(events, DisplayEvent::Kind::PointerOver, event.motion.windowID, 0);
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    const int key = VirtualKeyOf(event.key.keysym.scancode);
                    if (key == 0) break;
                    Add(events, event.type == SDL_KEYDOWN ? DisplayEvent::Kind::KeyDown : DisplayEvent::Kind::KeyUp,
                        event.key.windowID, key);
                    break;
                }
                default: break;  // SDL_QUIT and the rest: the window events above say it all
            }
        }
    }

    int MessageBox(SDL_Window* owner, const char* text, const char* caption, bool yesNo) override {
        // Return picks the first button, Escape the last: without these flags
        // SDL's boxes ignore both keys.
        SDL_MessageBoxButtonData yesNoButtons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"},
        };
        SDL_MessageBoxButtonData okButton[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"},
        };
        SDL_MessageBoxData box{};
        box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
        box.window = owner;
        box.title = caption;
        box.message = text;
        box.numbuttons = yesNo ? 2 : 1;
        box.buttons = yesNo ? yesNoButtons : okButton;
        int pressed = -1;
        if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed < 0) return 0;  // no box, or closed without a choice
        return pressed;
    }

    void ShowPointer(bool show) override {
        if (started_) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }

private:
    static void Add(std::vector<DisplayEvent>* events, DisplayEvent::Kind kind, Uint32 windowId, int key) {
        SDL_Window* window = SDL_GetWindowFromID(windowId);
        if (window == nullptr) return;
        DisplayEvent event;
        event.kind = kind;
        event.window = window;
        event.virtualKey = key;
        events->push_back(event);
    }

    bool started_ = false;
    bool failed_ = false;
};

}  // namespace

DisplayBackend& RealDisplay() {
    static SdlDisplay display;
    return display;
}

}  // namespace qv::platform

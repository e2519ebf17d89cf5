// GetAsyncKeyState over the input backend; the real one reads SDL's
// keyboard state.
#include <SDL.h>

#include "platform/backends.h"
#include "platform/win_user.h"

namespace qv {

namespace {

// Letters A to Z and digits 1 to 9 run in the same order in both numberings, so 'C' maps to
// SDL_SCANCODE_A + 2. '0' is handled apart because SDL places it after 9. Any key not listed maps
// to SDL_SCANCODE_UNKNOWN, which KeyDown reports as up.
SDL_Scancode ScancodeOf(int virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (virtualKey - 'A'));
    if (virtualKey >= '1' && virtualKey <= '9')
        return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (virtualKey - '1'));
    switch (virtualKey) {
        case '0': return SDL_SCANCODE_0;
        case VK_ESCAPE: return SDL_SCANCODE_ESCAPE;
        case VK_RETURN: return SDL_SCANCODE_RETURN;
        case VK_SPACE: return SDL_SCANCODE_SPACE;
        case VK_LEFT: return SDL_SCANCODE_LEFT;
        case VK_UP: return SDL_SCANCODE_UP;
        case VK_RIGHT: return SDL_SCANCODE_RIGHT;
        case VK_DOWN: return SDL_SCANCODE_DOWN;
        default: return SDL_SCANCODE_UNKNOWN;
    }
}

class SdlKeyboard final : public platform::InputBackend {
public:
    bool KeyDown(int virtualKey) override {
        const SDL_Scancode code = ScancodeOf(virtualKey);
        // Without SDL's video subsystem there is no keyboard state, and this call does not start
        // it.
        if (code == SDL_SCANCODE_UNKNOWN || SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
        // The state follows the events SDL has taken from the display so far.
        SDL_PumpEvents();
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        // The scancode is checked against the state array's length before indexing.
        return keys != nullptr && code < count && keys[code] != 0;
    }
};

}  // namespace

namespace platform {

// One keyboard serves the whole program.
InputBackend& RealInput() {
    static SdlKeyboard keyboard;
    return keyboard;
}

}  // namespace platform

// Only the top bit, meaning down now, is ever set. The low bit is always 0.
SHORT GetAsyncKeyState(int virtualKey) {
    return platform::Input().KeyDown(virtualKey) ? static_cast<SHORT>(0x8000) : SHORT{0};
}

}  // namespace qv

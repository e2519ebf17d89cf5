// Keys a test holds down or lets go; every other key as the display reports.
#include <map>
#include <mutex>

#include "platform/backends.h"
#include "platform/test_hooks.h"

namespace qv::testing {
namespace {

class SteeredKeyboard final : public platform::InputBackend {
public:
    // A key the test has set answers from the map, held or released; any other key goes to the
    // real input backend, asked after the lock is dropped.
    bool KeyDown(int virtualKey) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = down.find(virtualKey);
            if (it != down.end()) return it->second;
        }
        return platform::RealInput().KeyDown(virtualKey);
    }

    std::mutex mutex;
    std::map<int, bool> down;
};

SteeredKeyboard& Keyboard() {
    static SteeredKeyboard keyboard;
    return keyboard;
}

}  // namespace

void OverrideKeyState(int virtualKey, bool down) {
    SteeredKeyboard& keyboard = Keyboard();
    {
        std::lock_guard<std::mutex> lock(keyboard.mutex);
        keyboard.down[virtualKey] = down;
    }
    // Installed on each override; ResetKeyStates only empties the map, so this backend stays
    // installed and every key then reads from the real input.
    platform::InstallInputBackend(&keyboard);
}

void ResetKeyStates() {
    SteeredKeyboard& keyboard = Keyboard();
    std::lock_guard<std::mutex> lock(keyboard.mutex);
    keyboard.down.clear();
}

}  // namespace qv::testing

// Window classes, windows, the message queue, the message box and the
// cursor over the display backend (SDL2's video, or none).
//
// A window handle points to a record of this file. Display events become
// messages: closing a window queues WM_CLOSE (whose default handling
// destroys the window, which sends WM_DESTROY), the pointer entering or
// moving over a window queues WM_SETCURSOR, keys queue WM_KEYDOWN and
// WM_KEYUP. PostQuitMessage sets the quit flag, which PeekMessageA reports
// as WM_QUIT once no other message is waiting.
#include <strings.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/backends.h"
#include "platform/platform_internal.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

namespace qv {

namespace {

constexpr LPARAM kHitClient = 1;  // HTCLIENT

struct Window {
    SDL_Window* sdl = nullptr;
    WNDPROC procedure = nullptr;
    bool destroying = false;
    int users = 0;  // devices drawing into the SDL window
};

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

char g_arrow;
HCURSOR ArrowCursor() { return reinterpret_cast<HCURSOR>(&g_arrow); }

// Everything lives on the one thread that runs the windows.
struct Windowing {
    bool videoStarted = false;
    std::map<std::string, WNDCLASSEXA, CaseInsensitiveLess> classes;
    ATOM nextAtom = 0xC000;
    std::set<Window*> windows;
    std::set<Window*> destroyedInUse;  // gone for the program, still drawn into
    std::deque<MSG> queue;
    bool quitPosted = false;
    int quitCode = 0;
    HCURSOR cursor = ArrowCursor();  // until the program sets another
    int cursorCount = 0;  // ShowCursor's display counter
};

Windowing& State() {
    static Windowing state;
    return state;
}

// The desktop: a window handle with no SDL window and no procedure.
Window g_desktop;

Window* Find(HWND handle) {
    auto* window = reinterpret_cast<Window*>(handle);
    return State().windows.count(window) ? window : nullptr;
}

Window* FindSdl(SDL_Window* sdl) {
    if (sdl == nullptr) return nullptr;
    for (Window* window : State().windows)
        if (window->sdl == sdl) return window;
    return nullptr;
}

HWND Handle(Window* window) { return reinterpret_cast<HWND>(window); }

// Shows the pointer over our windows only while a cursor is set and the
// display counter is not negative.
void ApplyCursor() {
    const Windowing& state = State();
    if (!state.videoStarted) return;
    platform::Display().ShowPointer(state.cursor != nullptr && state.cursorCount >= 0);
}

void Queue(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Pointer motion comes far faster than a program that takes one message
    // per frame removes them: one waiting WM_SETCURSOR per window is enough.
    if (message == WM_SETCURSOR)
        for (const MSG& waiting : State().queue)
            if (waiting.hwnd == Handle(window) && waiting.message == WM_SETCURSOR) return;
    MSG msg{};
    msg.hwnd = Handle(window);
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    State().queue.push_back(msg);
}

// Turns the display events waiting now into queued messages.
void PumpEvents() {
    if (!State().videoStarted) return;
    std::vector<platform::DisplayEvent> events;
    platform::Display().TakeEvents(&events);
    for (const platform::DisplayEvent& event : events) {
        Window* window = FindSdl(event.window);
        if (window == nullptr) continue;
        switch (event.kind) {
            case platform::DisplayEvent::Kind::Close: Queue(window, WM_CLOSE, 0, 0); break;
            case platform::DisplayEvent::Kind::PointerOver:
                Queue(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                      kHitClient | (LPARAM{WM_MOUSEMOVE} << 16));
                break;
            case platform::DisplayEvent::Kind::KeyDown:
            case platform::DisplayEvent::Kind::KeyUp:
                Queue(window, event.kind == platform::DisplayEvent::Kind::KeyDown ? WM_KEYDOWN : WM_KEYUP,
                      static_cast<WPARAM>(event.virtualKey), 1);
                break;
        }
    }
}

bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window != nullptr && msg.hwnd != window) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

}  // namespace

namespace platform {

bool StartVideo(const char** why) {
    Windowing& state = State();
    if (state.videoStarted) return true;
    if (!Display().Start(why)) return false;
    state.videoStarted = true;
    ApplyCursor();
    return true;
}

SDL_Window* SdlWindowOf(HWND handle) {
    Window* window = Find(handle);
    return window ? window->sdl : nullptr;
}

SDL_Window* RetainSdlWindow(HWND handle) {
    Window* window = Find(handle);
    if (window == nullptr) return nullptr;
    ++window->users;
    return window->sdl;
}

void ReleaseSdlWindow(SDL_Window* sdl) {
    Windowing& state = State();
    for (Window* window : state.windows) {
        if (window->sdl == sdl) {
            --window->users;
            return;
        }
    }
    for (Window* window : state.destroyedInUse) {
        if (window->sdl == sdl && --window->users == 0) {
            state.destroyedInUse.erase(window);
            Display().DestroyWindow(window->sdl);
            delete window;
            return;
        }
    }
}

void StopVideo() {
    Windowing& state = State();
    // Destroying the windows gives the display back as it was, a full-screen
    // mode included. SDL itself stays up until the process ends: shutting it
    // down half-closes its session-bus connection, which then leaks.
    while (!state.windows.empty()) DestroyWindow(Handle(*state.windows.begin()));
}

}  // namespace platform

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) ||
        windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr)
        return 0;
    Windowing& state = State();
    if (state.classes.count(windowClass->lpszClassName)) return 0;  // already registered
    WNDCLASSEXA copy = *windowClass;
    copy.lpszClassName = nullptr;  // the name is kept as the map's key
    state.classes.emplace(windowClass->lpszClassName, copy);
    return state.nextAtom++;
}

HWND CreateWindowExA(DWORD /*exStyle*/, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND /*parent*/, HMENU /*menu*/, HINSTANCE /*instance*/,
                     void* /*param*/) {
    Windowing& state = State();
    auto found = className ? state.classes.find(className) : state.classes.end();
    if (found == state.classes.end()) {
        OutputDebugStringA("Quorvane: (WARN) CreateWindowExA: the window class is not registered\r\n");
        return nullptr;
    }
    const char* why = nullptr;
    if (!qv::platform::StartVideo(&why)) {
        // A debug line: a program that expects this may mute it.
        if (!qv::platform::Direct3DDebugMuted()) {
            std::string line = std::string("Quorvane: (WARN) CreateWindowExA: ") + why + "\r\n";
            OutputDebugStringA(line.c_str());
        }
        return nullptr;
    }
    // Hidden until ShowWindow, unless WS_VISIBLE asks otherwise.
    std::string failure;
    SDL_Window* sdl = qv::platform::Display().CreateWindow(windowName ? windowName : "", x, y, width > 0 ? width : 1,
                                                           height > 0 ? height : 1, (style & WS_VISIBLE) != 0, &failure);
    if (sdl == nullptr) {
        std::string line = std::string("Quorvane: (WARN) CreateWindowExA: ") + failure + "\r\n";
        OutputDebugStringA(line.c_str());
        return nullptr;
    }
    auto* window = new Window{sdl, found->second.lpfnWndProc, false};
    state.windows.insert(window);
    window->procedure(Handle(window), WM_CREATE, 0, 0);
    return Handle(window);
}

BOOL DestroyWindow(HWND handle) {
    Window* window = Find(handle);
    if (window == nullptr || window->destroying) return FALSE;
    window->destroying = true;
    window->procedure(handle, WM_DESTROY, 0, 0);
    Windowing& state = State();
    state.windows.erase(window);
    for (auto it = state.queue.begin(); it != state.queue.end();)
        it = it->hwnd == handle ? state.queue.erase(it) : it + 1;
    if (window->users > 0) {
        // A device still draws into it: hide it now, destroy it when the
        // device goes.
        qv::platform::Display().ShowWindow(window->sdl, false);
        state.destroyedInUse.insert(window);
        return TRUE;
    }
    qv::platform::Display().DestroyWindow(window->sdl);
    delete window;
    return TRUE;
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(&g_desktop); }

BOOL ShowWindow(HWND handle, int command) {
    Window* window = Find(handle);
    if (window == nullptr) return FALSE;
    return qv::platform::Display().ShowWindow(window->sdl, command != SW_HIDE) ? TRUE : FALSE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const bool isYesNo = (type & 0xF) == MB_YESNO;
    if (!isYesNo && (type & 0xF) != MB_OK) return 0;  // other button sets are not offered
    return qv::platform::Display().MessageBox(qv::platform::SdlWindowOf(owner), text ? text : "",
                                              caption ? caption : "Error", isYesNo);
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (message == nullptr) return FALSE;
    PumpEvents();
    Windowing& state = State();
    for (auto it = state.queue.begin(); it != state.queue.end(); ++it) {
        if (!Matches(*it, window, filterMin, filterMax)) continue;
        *message = *it;
        if (removeFlags & PM_REMOVE) state.queue.erase(it);
        return TRUE;
    }
    // The quit message comes once every other message has been handled.
    if (state.quitPosted && Matches(MSG{nullptr, WM_QUIT, 0, 0, 0, {}}, nullptr, filterMin, filterMax)) {
        *message = MSG{};
        message->message = WM_QUIT;
        message->wParam = static_cast<WPARAM>(state.quitCode);
        message->time = GetTickCount();
        if (removeFlags & PM_REMOVE) state.quitPosted = false;
        return TRUE;
    }
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr) return 0;
    Window* window = Find(message->hwnd);
    if (window == nullptr) return 0;
    return window->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    switch (message) {
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_SETCURSOR:
            // The class has no cursor of its own: the pointer keeps the one
            // last set, and none is set by default.
            return 0;
        default: return 0;
    }
}

void PostQuitMessage(int exitCode) {
    Windowing& state = State();
    state.quitPosted = true;
    state.quitCode = exitCode;
}

HCURSOR LoadCursorA(HINSTANCE /*instance*/, LPCSTR cursorName) {
    // No name: no cursor. A standard cursor (a small number in place of a
    // name) stands for the system's arrow.
    if (cursorName == nullptr) return nullptr;
    return ArrowCursor();
}

HCURSOR SetCursor(HCURSOR cursor) {
    Windowing& state = State();
    HCURSOR previous = state.cursor;
    state.cursor = cursor;
    ApplyCursor();
    return previous;
}

int ShowCursor(BOOL show) {
    Windowing& state = State();
    state.cursorCount += show ? 1 : -1;
    ApplyCursor();
    return state.cursorCount;
}

}  // namespace qv

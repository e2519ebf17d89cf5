// Windowing and user input: window class and window, message loop, message
// box, cursor, asynchronous key state. Implemented over SDL2. Internal, in
// namespace qv (the application's WinMain excepted).
#pragma once

#include "quorvane/platform/win_types_global.h"

namespace qv {

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// RegisterClassExA rejects a class unless cbSize equals sizeof(WNDCLASSEXA) and both lpszClassName
// and lpfnWndProc are set; names match without regard to case, and a second registration of a name
// returns 0.
struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    // Gets WM_CREATE at creation and WM_DESTROY at destruction directly, and every queued message
    // through DispatchMessageA.
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// PeekMessageA fills this from the queue; time comes from GetTickCount and pt stays zeroed.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
// Queued while the pointer is over a window, at most one waiting per window; lParam is HTCLIENT
// with WM_MOUSEMOVE in the high word, 1 | (0x200 << 16) = 0x02000001.
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_MOUSEMOVE = 0x0200;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
// Combines to 0x00CF0000; CreateWindowExA reads only the WS_VISIBLE bit of a style.
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
// ShowWindow shows the window for every command but SW_HIDE.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWDEFAULT = 10;

// Message box.
constexpr UINT MB_OK = 0x0;
// MessageBoxA accepts only MB_OK or MB_YESNO in the low four bits and returns 0 for any other.
constexpr UINT MB_YESNO = 0x4;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// PeekMessage.
constexpr UINT PM_NOREMOVE = 0x0;
constexpr UINT PM_REMOVE = 0x1;

// Virtual keys.
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;

// Successful registrations return atoms counting up from 0xC000.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
// Starts the display on first use; sizes below 1 become 1; the extended style, parent, menu,
// instance and param are ignored.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param);
BOOL DestroyWindow(HWND window);
HWND GetDesktopWindow();
BOOL ShowWindow(HWND window, int command);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Pumps display events first; filters of 0 and 0 match every message, and WM_QUIT comes only when
// nothing else matches.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
LRESULT DispatchMessageA(const MSG* message);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName);
HCURSOR SetCursor(HCURSOR cursor);
// Returns the new counter; the pointer shows while it is at least 0 and a cursor is set.
int ShowCursor(BOOL show);
SHORT GetAsyncKeyState(int virtualKey);

}  // namespace qv

// The application's entry, called by the platform's main().
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

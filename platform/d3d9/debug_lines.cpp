// The Direct3D layer's own debug-output lines and "DebugSetMute".
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/backends.h"
#include "platform/platform_internal.h"
#include "platform/win_kernel.h"

namespace {

// Nonzero while Direct3DDebugLine output is suppressed. It is read and written with relaxed
// ordering, since it guards no other data.
std::atomic<int> g_muted{0};

void WriteLine(const char* format, va_list arguments) {
    char text[512];
    int used = std::snprintf(text, sizeof text, "d3d9: (ERROR) ");
    // Three bytes are held back for "\r\n" and the terminator. With the 14-character prefix, room
    // is 495, and a longer body is cut by vsnprintf to 494 characters. So used becomes 508 and the
    // terminator lands at byte 510.
    const int room = static_cast<int>(sizeof text) - used - 3;
    const int body = std::vsnprintf(text + used, static_cast<std::size_t>(room), format, arguments);
    used += body < 0 ? 0 : (body < room ? body : room - 1);
    text[used++] = '\r';
    text[used++] = '\n';
    text[used] = '\0';
    qv::OutputDebugStringA(text);
}

}  // namespace

namespace qv::platform {

int DebugSetMute(int mute) {
    Monitor().DebugMuteSet(mute);
    // Returns the previous state as 0 or 1; any nonzero mute is stored as 1.
    return g_muted.exchange(mute != 0 ? 1 : 0, std::memory_order_relaxed);
}

bool Direct3DDebugMuted() { return g_muted.load(std::memory_order_relaxed) != 0; }

void Direct3DDebugLine(const char* format, ...) {
    if (Direct3DDebugMuted()) return;
    va_list arguments;
    va_start(arguments, format);
    WriteLine(format, arguments);
    va_end(arguments);
}

// Writes even while muted.
void Direct3DDebugLineAlways(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteLine(format, arguments);
    va_end(arguments);
}

}  // namespace qv::platform

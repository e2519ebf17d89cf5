// The platform's services as interfaces, each with the backend that talks
// to the real system and a null backend that reports nothing. The real
// backends are in force unless a host installs others: a program without a
// display, a test that needs a clock that stands still or a processor it
// describes itself. Installing is thread-safe; a backend must stay alive
// until another replaces it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_kernel.h"

struct SDL_Window;

namespace qv::platform {

// Kernel services: the clock behind GetTickCount.
class KernelBackend {
public:
    virtual ~KernelBackend() = default;
    // Milliseconds since an arbitrary start; wraps after about 49.7 days.
    virtual std::uint32_t TickCount() = 0;
};

// What the processor and the operating system say about it.
struct ProcessorIdentity {
    std::uint16_t architecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    std::uint16_t level = 0;
};

class ProcessorBackend {
public:
    virtual ~ProcessorBackend() = default;
    // One CPUID leaf (sub-leaf 0); leaves beyond the processor's range give
    // zeros. False when there is no CPUID instruction.
    virtual bool Cpuid(std::uint32_t leaf, CpuidResult* out) = 0;
    // XCR0 as XGETBV reads it: the register state the system saves across
    // task switches. 0 where the system has not enabled XSAVE.
    virtual std::uint64_t SavedRegisterState() = 0;
    // What the operating system answers for a PF_* feature.
    virtual bool OsFeature(DWORD feature) = 0;
    virtual ProcessorIdentity Identity() = 0;
};

// The registry's one key: a value by name (without regard to case).
struct RegistryValue {
    DWORD type = 0;
    std::string data;  // the value's bytes
};

class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;
    // False when the value does not exist.
    virtual bool Read(const char* valueName, RegistryValue* out) = 0;
};

// Keyboard input: the state the display has reported so far.
class InputBackend {
public:
    virtual ~InputBackend() = default;
    virtual bool KeyDown(int virtualKey) = 0;
};

// What the display reports, in the order it happened.
struct DisplayEvent {
    enum class Kind { Close, PointerOver, KeyDown, KeyUp };
    Kind kind = Kind::Close;
    SDL_Window* window = nullptr;
    int virtualKey = 0;  // VK_* for the key events; keys the platform does not name are not reported
};

// The display: windows ready for an OpenGL context, their events, the
// message box and the pointer. Used from the one thread that runs the
// windows.
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // Opens the display, once; false with the reason in *why when there is none.
    virtual bool Start(const char** why) = 0;
    // A window, hidden unless `visible`; null with the reason in *why.
    virtual SDL_Window* CreateWindow(const char* title, int x, int y, int width, int height, bool visible,
                                     std::string* why) = 0;
    virtual void DestroyWindow(SDL_Window* window) = 0;
    // Shows (and raises) or hides a window; whether it was visible before.
    virtual bool ShowWindow(SDL_Window* window, bool show) = 0;
    // Adds the events waiting now to *events.
    virtual void TakeEvents(std::vector<DisplayEvent>* events) = 0;
    // A box with OK, or Yes and No; the answer (IDOK, IDYES, IDNO), or 0
    // when no box could be shown or it was closed without one.
    virtual int MessageBox(SDL_Window* owner, const char* text, const char* caption, bool yesNo) = 0;
    virtual void ShowPointer(bool show) = 0;
};

// A frame as Present showed it, as 0x00RRGGBB words, top row first.
struct PresentedFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// Reads back the frame a live device presented last; `source` is the device.
using PresentedFrameReader = bool (*)(void* source, PresentedFrame* frame);

// Who watches what the Direct3D layer does: its mute switch and the frames
// devices present. The null monitor watches nothing, and devices then keep
// no copy of their frames.
class PlatformMonitor {
public:
    virtual ~PlatformMonitor() = default;
    // Whether devices should keep each presented frame readable.
    virtual bool WantsPresentedFrames() = 0;
    // A device presented a frame it can read back through `reader`.
    virtual void FramePresented(void* source, PresentedFrameReader reader) = 0;
    // The device behind `source` is going away.
    virtual void SourceRetired(void* source) = 0;
    // "DebugSetMute" was called with `mute`.
    virtual void DebugMuteSet(int mute) = 0;
};

// The backends in force. Never null.
KernelBackend& Kernel();
ProcessorBackend& Processor();
RegistryBackend& Registry();
InputBackend& Input();
DisplayBackend& Display();
PlatformMonitor& Monitor();

// Installs a backend (null puts the real one back) and returns the one it
// replaces.
KernelBackend* InstallKernelBackend(KernelBackend* backend);
ProcessorBackend* InstallProcessorBackend(ProcessorBackend* backend);
RegistryBackend* InstallRegistryBackend(RegistryBackend* backend);
InputBackend* InstallInputBackend(InputBackend* backend);
DisplayBackend* InstallDisplayBackend(DisplayBackend* backend);
PlatformMonitor* InstallPlatformMonitor(PlatformMonitor* monitor);

// A number that changes whenever a registry value may have changed (a
// backend installed, a value of the in-memory store set or erased), so that
// a value read once can be kept until it does.
std::uint64_t RegistryGeneration();
// Called by registry backends after they change a value.
void NoteRegistryChange();

// The real backends and the null ones.
KernelBackend& RealKernel();
ProcessorBackend& RealProcessor();
RegistryBackend& RealRegistry();
InputBackend& RealInput();
DisplayBackend& RealDisplay();
KernelBackend& NullKernel();
ProcessorBackend& NullProcessor();
RegistryBackend& NullRegistry();
InputBackend& NullInput();
DisplayBackend& NullDisplay();
PlatformMonitor& NullMonitor();

}  // namespace qv::platform

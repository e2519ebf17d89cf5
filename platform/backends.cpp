// Which backend serves each platform service, and the null backends.
#include "platform/backends.h"

#include <atomic>

namespace qv::platform {
namespace {

// The clock stands still at 0, so code that measures time through Kernel() sees no time pass.
class NullKernelBackend final : public KernelBackend {
public:
    std::uint32_t TickCount() override { return 0; }
};

// Cpuid clears *out and returns false, as if the processor had no CPUID instruction; Identity
// gives the unknown architecture with level 0.
class NullProcessorBackend final : public ProcessorBackend {
public:
    bool Cpuid(std::uint32_t /*leaf*/, CpuidResult* out) override {
        *out = {};
        return false;
    }
    std::uint64_t SavedRegisterState() override { return 0; }
    bool OsFeature(DWORD /*feature*/) override { return false; }
    ProcessorIdentity Identity() override { return {}; }
};

// Every Read fails, so every registry value looks absent and callers fall back to their defaults.
class NullRegistryBackend final : public RegistryBackend {
public:
    bool Read(const char* /*valueName*/, RegistryValue* /*out*/) override { return false; }
};

class NullInputBackend final : public InputBackend {
public:
    bool KeyDown(int /*virtualKey*/) override { return false; }
};

// Start fills *why only when a pointer is given, and always returns false, so no window is ever
// asked for after a failed start.
class NullDisplayBackend final : public DisplayBackend {
public:
    bool Start(const char** why) override {
        if (why != nullptr) *why = "no display (the null display backend is in force)";
        return false;
    }
    SDL_Window* CreateWindow(const char*, int, int, int, int, bool, std::string* why) override {
        *why = "no display";
        return nullptr;
    }
    void DestroyWindow(SDL_Window* /*window*/) override {}
    bool ShowWindow(SDL_Window* /*window*/, bool /*show*/) override { return false; }
    void TakeEvents(std::vector<DisplayEvent>* /*events*/) override {}
    // 0 is the answer for "no box could be shown", so a caller never mistakes it for IDOK, IDYES
    // or IDNO.
    int MessageBox(SDL_Window*, const char*, const char*, bool) override { return 0; }
    void ShowPointer(bool /*show*/) override {}
};

// WantsPresentedFrames is false, so devices keep no copy of their frames and FramePresented is
// never needed.
class NullPlatformMonitor final : public PlatformMonitor {
public:
    bool WantsPresentedFrames() override { return false; }
    void FramePresented(void* /*source*/, PresentedFrameReader /*reader*/) override {}
    void SourceRetired(void* /*source*/) override {}
    void DebugMuteSet(int /*mute*/) override {}
};

// Null: the real backend (found on each call, so that it is made only when
// a service is first used).
std::atomic<KernelBackend*> g_kernel{nullptr};
std::atomic<ProcessorBackend*> g_processor{nullptr};
std::atomic<RegistryBackend*> g_registry{nullptr};
std::atomic<InputBackend*> g_input{nullptr};
std::atomic<DisplayBackend*> g_display{nullptr};
std::atomic<PlatformMonitor*> g_monitor{nullptr};
// Starts at 1 and only grows; each change adds one.
std::atomic<std::uint64_t> g_registryGeneration{1};

// The acquire load pairs with the exchange in Replace, so a backend installed on another thread is
// seen fully built. An empty slot calls real() on every use.
template <typename Backend>
Backend& InForce(std::atomic<Backend*>& slot, Backend& (*real)()) {
    Backend* installed = slot.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : real();
}

// The previous backend comes back even when the slot held null, as the real one. For example,
// installing A returns &RealKernel(), then installing null returns A and restores the real
// backend.
template <typename Backend>
Backend* Replace(std::atomic<Backend*>& slot, Backend* backend, Backend& (*real)()) {
    Backend* previous = slot.exchange(backend, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &real();
}

}  // namespace

// Each null backend is a function-local static: made on first call, once, and alive until the
// program exits.
KernelBackend& NullKernel() {
    static NullKernelBackend backend;
    return backend;
}
ProcessorBackend& NullProcessor() {
    static NullProcessorBackend backend;
    return backend;
}
RegistryBackend& NullRegistry() {
    static NullRegistryBackend backend;
    return backend;
}
InputBackend& NullInput() {
    static NullInputBackend backend;
    return backend;
}
DisplayBackend& NullDisplay() {
    static NullDisplayBackend backend;
    return backend;
}
PlatformMonitor& NullMonitor() {
    static NullPlatformMonitor monitor;
    return monitor;
}

KernelBackend& Kernel() { return InForce(g_kernel, RealKernel); }
ProcessorBackend& Processor() { return InForce(g_processor, RealProcessor); }
RegistryBackend& Registry() { return InForce(g_registry, RealRegistry); }
InputBackend& Input() { return InForce(g_input, RealInput); }
DisplayBackend& Display() { return InForce(g_display, RealDisplay); }
// The monitor in force is the null one unless a host installs another; no real monitor exists.
PlatformMonitor& Monitor() { return InForce(g_monitor, NullMonitor); }

KernelBackend* InstallKernelBackend(KernelBackend* backend) { return Replace(g_kernel, backend, RealKernel); }
ProcessorBackend* InstallProcessorBackend(ProcessorBackend* backend) {
    return Replace(g_processor, backend, RealProcessor);
}
RegistryBackend* InstallRegistryBackend(RegistryBackend* backend) {
    RegistryBackend* previous = Replace(g_registry, backend, RealRegistry);
    // The generation is bumped after the exchange, so a reader that sees the new number also sees
    // the new backend in the slot.
    NoteRegistryChange();
    return previous;
}
std::uint64_t RegistryGeneration() { return g_registryGeneration.load(std::memory_order_acquire); }
void NoteRegistryChange() { g_registryGeneration.fetch_add(1, std::memory_order_acq_rel); }
InputBackend* InstallInputBackend(InputBackend* backend) { return Replace(g_input, backend, RealInput); }
DisplayBackend* InstallDisplayBackend(DisplayBackend* backend) { return Replace(g_display, backend, RealDisplay); }
PlatformMonitor* InstallPlatformMonitor(PlatformMonitor* monitor) {
    return Replace(g_monitor, monitor, NullMonitor);
}

}  // namespace qv::platform

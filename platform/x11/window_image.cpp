// MIT-SHM: the image's pixels live in a System V shared memory segment that
// the server attaches too, so showing it is one copy inside the server and
// nothing on the wire. The segment is marked for removal as soon as both
// sides are attached: it goes away with the last of them, even if this
// process dies.
#include "platform/x11/window_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>

// Xlib last: its macros (None, Bool, Status) would clash with other headers.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace qv::platform {

struct WindowImage::X11State {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool serverAttached = false;
    bool showing = false;  // a Show the server may not have done yet

    ~X11State() {
        if (serverAttached) {
            XSync(display, False);  // done with the segment before it is detached
            XShmDetach(display, &segment);
            XFlush(display);
        }
        if (gc != nullptr) XFreeGC(display, gc);
        if (image != nullptr) {
            image->data = nullptr;  // the segment's, not Xlib's to free
            XDestroyImage(image);
        }
        if (segment.shmaddr != nullptr) shmdt(segment.shmaddr);
    }
};

namespace {

// An attach refused by the server comes as an asynchronous X error, caught
// by a handler set around it. Xlib's handler is one for the process.
std::atomic<bool> g_attachRefused{false};

int NoteAttachRefused(Display*, XErrorEvent*) {
    g_attachRefused = true;
    return 0;
}

// GL picks direct-colour visuals too; their pixels are the same bytes, which
// the GL's own swap writes as they are.
bool IsBgrx(const XWindowAttributes& attributes) {
    const Visual* visual = attributes.visual;
    return attributes.depth == 24 && visual != nullptr &&
           (visual->c_class == TrueColor || visual->c_class == DirectColor) &&
           visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

}  // namespace

bool WindowImage::Supported(SDL_Window* window) {
    if (window == nullptr) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    if (!XShmQueryExtension(display)) return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, info.info.x11.window, &attributes) && IsBgrx(attributes);
}

std::unique_ptr<WindowImage> WindowImage::Create(SDL_Window* window, int width, int height) {
    if (window == nullptr || width <= 0 || height <= 0) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    auto state = std::make_unique<X11State>();
    state->display = info.info.x11.display;
    state->window = info.info.x11.window;
    Display* display = state->display;
    if (!XShmQueryExtension(display)) return nullptr;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, state->window, &attributes) || !IsBgrx(attributes)) return nullptr;

    state->image = XShmCreateImage(display, attributes.visual, 24, ZPixmap, nullptr, &state->segment,
                                   static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (state->image == nullptr) return nullptr;
    if (state->image->bits_per_pixel != 32 || state->image->byte_order != LSBFirst ||
        state->image->bytes_per_line < 4 * width)
        return nullptr;
    const std::size_t bytes = std::size_t(state->image->bytes_per_line) * std::size_t(height);
    state->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (state->segment.shmid < 0) return nullptr;
    void* address = shmat(state->segment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(state->segment.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    state->segment.shmaddr = state->image->data = static_cast<char*>(address);
    state->segment.readOnly = False;

    XSync(display, False);  // earlier requests' errors go to the handler in place now
    g_attachRefused = false;
    XErrorHandler previous = XSetErrorHandler(NoteAttachRefused);
    const bool attached = XShmAttach(display, &state->segment) != 0;
    XSync(display, False);
    XSetErrorHandler(previous);
    shmctl(state->segment.shmid, IPC_RMID, nullptr);
    if (!attached || g_attachRefused) return nullptr;
    state->serverAttached = true;
    state->gc = XCreateGC(display, state->window, 0, nullptr);
    if (state->gc == nullptr) return nullptr;
    return std::unique_ptr<WindowImage>(new WindowImage(std::move(state)));
}

WindowImage::WindowImage(std::unique_ptr<X11State> state) : x11_(std::move(state)) {}
WindowImage::~WindowImage() = default;

int WindowImage::width() const { return x11_->image->width; }
int WindowImage::height() const { return x11_->image->height; }
std::ptrdiff_t WindowImage::pitch() const { return x11_->image->bytes_per_line; }
std::uint8_t* WindowImage::pixels() { return reinterpret_cast<std::uint8_t*>(x11_->image->data); }

void WindowImage::WaitUntilCopied() {
    if (!x11_->showing) return;
    // The server handles requests in order, and copies a shared image while
    // handling its request: once a round trip is back, the copy is done.
    XSync(x11_->display, False);
    x11_->showing = false;
}

void WindowImage::Show() {
    XShmPutImage(x11_->display, x11_->window, x11_->gc, x11_->image, 0, 0, 0, 0,
                 static_cast<unsigned>(width()), static_cast<unsigned>(height()), False);
    XFlush(x11_->display);
    x11_->showing = true;
}

}  // namespace qv::platform

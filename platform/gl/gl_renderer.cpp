// The HAL device's renderer: OpenGL in an SDL window.
//
// Fixed-function GL with vertex buffer objects. Direct3D's row-major
// matrices for row vectors have the same memory layout as GL's column-major
// matrices for column vectors, so they are loaded as they are; one constant
// projection maps Direct3D's depth range 0..1 onto GL's -1..1. Every state
// is cached here so a draw issues only the GL calls that change something.
//
// Frames are drawn straight into the window's back buffer while it has the
// back buffer's size. A full-screen window where the display has no mode of
// the back buffer's size, or a window that comes to have another size later
// (a window manager answers a full-screen request when the window is shown),
// gets an off-screen framebuffer of the back buffer's size instead, which
// Present scales into the window through the presenter ChoosePresenter
// picks (on Mesa's software rasterizer the processor scales it, into an X
// shared-memory image). Either way the scene, its projection and the
// read-back stay at the back buffer's size. When the platform monitor wants
// presented frames (tests install one that does), each Present copies the
// frame into a pixel buffer object, read back only when asked; otherwise
// nothing is copied.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend_choice.h"
#include "platform/backends.h"
#include "platform/d3d9/renderer.h"
#include "platform/gl/gl_functions.h"
#include "platform/gl/presenter.h"
#include "platform/gl/scaled_frame.h"
#include "platform/platform_internal.h"
#include "platform/sdl/full_screen.h"
#include "platform/win_registry.h"
#include "platform/x11/window_image.h"

namespace qv::platform {
namespace {

// z' = 2z - w: Direct3D's clip depth 0..w onto GL's -w..w (column-major).
constexpr GLfloat kDepthRangeFix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};

// The name the GL driver of the current context gives itself.
std::string GlRendererName() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer != nullptr ? renderer : "";
}

// The registry's "QuorvaneProcessorScaling" switch: on unless a dword 0.
bool ProcessorScalingSwitch() {
    RegistryValue value;
    if (!Registry().Read("QuorvaneProcessorScaling", &value) || value.type != REG_DWORD || value.data.size() != 4)
        return true;
    std::uint32_t on = 0;
    std::memcpy(&on, value.data.data(), 4);
    return on != 0;
}

GLenum CompareOf(DWORD compare) {
    switch (compare) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_LESSEQUAL: return GL_LEQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

GLenum ModeOf(D3DPRIMITIVETYPE type) {
    switch (type) {
        case D3DPT_POINTLIST: return GL_POINTS;
        case D3DPT_LINELIST: return GL_LINES;
        case D3DPT_LINESTRIP: return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
        case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLE_STRIP;
    }
}

int DepthBitsOf(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1: return 16;
        case D3DFMT_D32:
        case D3DFMT_D32F_LOCKABLE: return 32;
        default: return 24;
    }
}

class OpenGLRenderer final : public Renderer {
public:
    ~OpenGLRenderer() override;
    bool Start(HWND focusWindow, const D3DPRESENT_PARAMETERS& parameters, std::string* why);

    void Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z) override;
    void SetTransform(const D3DMATRIX& worldViewProjection) override;
    void SetCullMode(DWORD cullMode) override;
    void SetLighting(bool enabled) override;
    void SetDepthTest(bool enabled, DWORD compare, bool write) override;
    std::uint32_t CreateBufferObject() override;
    void UploadBufferObject(std::uint32_t buffer, const void* data, std::size_t bytes) override;
    void DeleteBufferObject(std::uint32_t buffer) override;
    void Draw(D3DPRIMITIVETYPE type, std::uint32_t buffer, std::size_t offsetBytes, std::uint32_t stride,
              std::uint32_t startVertex, std::uint32_t vertexCount) override;
    void Present(bool waitForRefresh) override;

private:
    static bool ReadFrame(void* self, qv::platform::PresentedFrame* frame);
    void MakeCurrent();
    void MoveFrameOffscreen();
    Presenter& PresenterOf(PresenterKind kind);

    GlFunctions gl_;
    SDL_Window* window_ = nullptr;
    bool ownsWindow_ = false;
    WindowPlacement placement_;  // where a caller's window was before full screen
    SDL_GLContext context_ = nullptr;
    int width_ = 0, height_ = 0;  // the back buffer
    int drawableWidth_ = 0, drawableHeight_ = 0;
    bool hasDepth_ = false;
    int depthBits_ = 0;

    ScaledFrame scaled_;  // only when scaling
    // How scaled frames are shown, chosen when the device starts; the GL
    // scales from the first frame the chosen presenter cannot show.
    PresenterKind scaledPresenter_ = PresenterKind::GlScaled;
    std::unique_ptr<Presenter> presenters_[3];  // by PresenterKind, made on first use
    GLuint frameCopy_ = 0;  // pixel buffer object holding the last presented frame

    // Cached GL state.
    GLuint boundBuffer_ = 0;
    std::size_t boundOffset_ = ~std::size_t{0};
    std::uint32_t boundStride_ = 0;
    bool depthWrite_ = true;
};

OpenGLRenderer::~OpenGLRenderer() {
    RetirePresentedFrameSource(this);
    if (context_ != nullptr) {
        MakeCurrent();
        if (frameCopy_) gl_.DeleteBuffers(1, &frameCopy_);
        scaled_.Destroy();
        for (std::unique_ptr<Presenter>& presenter : presenters_) presenter.reset();
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    GiveBackWindow(window_, ownsWindow_, placement_);
}

// Several contexts may live on the thread (another device, or the caller's
// own GL): every entry makes ours current first. When it already is, that
// costs one thread-local read.
void OpenGLRenderer::MakeCurrent() {
    if (SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
}

bool OpenGLRenderer::Start(HWND focusWindow, const D3DPRESENT_PARAMETERS& parameters, std::string* why) {
    const char* noVideo = nullptr;
    if (!StartVideo(&noVideo)) {
        *why = noVideo;
        return false;
    }
    width_ = static_cast<int>(parameters.BackBufferWidth);
    height_ = static_cast<int>(parameters.BackBufferHeight);
    hasDepth_ = parameters.EnableAutoDepthStencil != FALSE;
    depthBits_ = hasDepth_ ? DepthBitsOf(parameters.AutoDepthStencilFormat) : 0;

    window_ = focusWindow ? RetainSdlWindow(focusWindow) : nullptr;
    if (focusWindow != nullptr && window_ == nullptr) {
        *why = "the focus window is not a window of this program";
        return false;
    }
    if (window_ == nullptr) {
        window_ = SDL_CreateWindow("Quorvane", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width_, height_,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (window_ == nullptr) {
            *why = std::string("no window could be created: ") + SDL_GetError();
            return false;
        }
        ownsWindow_ = true;
    }
    bool scaled = false;  // a full-screen window rather than a mode of the back buffer's size
    if (!parameters.Windowed) {
        scaled = EnterFullScreen(window_, width_, height_, static_cast<int>(parameters.FullScreen_RefreshRateInHz),
                                 &placement_);
    }

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits_);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    context_ = SDL_GL_CreateContext(window_);
    if (context_ != nullptr && scaled && IsSoftwareRasterizer(GlRendererName())) {
        // A scaled window only ever receives the finished frame (the
        // off-screen frame has the depth buffer). Without a depth buffer of
        // its own, Mesa's software rasterizer scales on its span path, at
        // half the cost or less. The window's visual was chosen when it was
        // created, so that context comes from a framebuffer configuration
        // of its own (a compatibility-profile request makes one), which
        // Mesa honours for the window; hardware drivers may not, and scale
        // cheaply anyway, so only this one is asked. The first context goes
        // before: the window's drawable keeps the configuration of the
        // first context made current on it for as long as one is. Where
        // the new request fails, a context like the first is made again.
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        context_ = SDL_GL_CreateContext(window_);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits_);
        if (context_ == nullptr) context_ = SDL_GL_CreateContext(window_);
    }
    if (context_ == nullptr) {
        *why = std::string("no OpenGL context: ") + SDL_GetError();
        return false;
    }
    MakeCurrent();
    // How a frame is shown when it must be scaled, now or after a window
    // manager resizes the window.
    PresenterReport report;
    report.frameScaled = true;
    report.glRenderer = GlRendererName();
    report.xSharedMemory = WindowImage::Supported(window_);
    report.processorScalingSwitch = ProcessorScalingSwitch();
    scaledPresenter_ = ChoosePresenter(report);
    if (!gl_.LoadAll()) {
        *why = "the OpenGL driver lacks buffer objects or framebuffer objects";
        return false;
    }
    SDL_GL_SetSwapInterval(parameters.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);

    // The window may still change size after this (a window manager answers
    // the full-screen request later): Present checks again every frame.
    SDL_GL_GetDrawableSize(window_, &drawableWidth_, &drawableHeight_);
    if (scaled || drawableWidth_ != width_ || drawableHeight_ != height_) {
        if (!scaled_.Create(gl_, width_, height_, depthBits_)) {
            *why = "no off-screen framebuffer for the back buffer";
            return false;
        }
    }
    if (PresentedFramesWanted()) {
        gl_.GenBuffers(1, &frameCopy_);
        gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, frameCopy_);
        gl_.BufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr{width_} * height_ * 4, nullptr, GL_STREAM_READ);
        gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }

    glViewport(0, 0, width_, height_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glFrontFace(GL_CW);  // Direct3D's front faces are clockwise
    glDisable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(kDepthRangeFix);
    glMatrixMode(GL_MODELVIEW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        *why = "OpenGL reported an error while setting up: " + std::to_string(error);
        return false;
    }
    return true;
}

// The window no longer has the back buffer's size (a window manager made it
// full screen after the device was created, or resized it): from now on
// frames are drawn off screen and scaled. The frame being presented was
// drawn into the window's own back buffer and is copied over first. Depth is
// not carried over: the formats of the two depth buffers need not match for
// a copy, and frames clear it before they draw.
void OpenGLRenderer::MoveFrameOffscreen() {
    if (!scaled_.Create(gl_, width_, height_, depthBits_)) return;  // keeps drawing unscaled rather than into nothing
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    gl_.BlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, scaled_.framebuffer());
}

Presenter& OpenGLRenderer::PresenterOf(PresenterKind kind) {
    std::unique_ptr<Presenter>& presenter = presenters_[static_cast<int>(kind)];
    if (presenter == nullptr) presenter = CreatePresenter(kind);
    return *presenter;
}

void OpenGLRenderer::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z) {
    MakeCurrent();
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                     (color >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) && hasDepth_) {
        glClearDepth(z);
        if (!depthWrite_) glDepthMask(GL_TRUE);  // a clear writes depth whatever the state says
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (count == 0) {
        glClear(mask);
    } else {
        glEnable(GL_SCISSOR_TEST);
        for (DWORD i = 0; i < count; ++i) {
            const D3DRECT& r = rects[i];
            const LONG x1 = r.x1 < 0 ? 0 : r.x1, y1 = r.y1 < 0 ? 0 : r.y1;
            const LONG x2 = r.x2 > width_ ? width_ : r.x2, y2 = r.y2 > height_ ? height_ : r.y2;
            if (x2 <= x1 || y2 <= y1) continue;
            glScissor(x1, height_ - y2, x2 - x1, y2 - y1);  // GL counts rows from the bottom
            glClear(mask);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    if ((mask & GL_DEPTH_BUFFER_BIT) && !depthWrite_) glDepthMask(GL_FALSE);
}

void OpenGLRenderer::SetTransform(const D3DMATRIX& worldViewProjection) {
    MakeCurrent();
    glLoadMatrixf(&worldViewProjection.m[0][0]);
}

void OpenGLRenderer::SetCullMode(DWORD cullMode) {
    MakeCurrent();
    if (cullMode == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    // With clockwise fronts, D3DCULL_CCW drops the back (counter-clockwise) faces.
    glCullFace(cullMode == D3DCULL_CCW ? GL_BACK : GL_FRONT);
}

void OpenGLRenderer::SetLighting(bool enabled) {
    MakeCurrent();
    // Lighting with no light set and no ambient light leaves every vertex
    // black: the colour array is then replaced by black.
    if (enabled) {
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    } else {
        glEnableClientState(GL_COLOR_ARRAY);
    }
}

void OpenGLRenderer::SetDepthTest(bool enabled, DWORD compare, bool write) {
    MakeCurrent();
    if (enabled && hasDepth_)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(CompareOf(compare));
    glDepthMask(write ? GL_TRUE : GL_FALSE);
    depthWrite_ = write;
}

std::uint32_t OpenGLRenderer::CreateBufferObject() {
    MakeCurrent();
    GLuint buffer = 0;
    gl_.GenBuffers(1, &buffer);
    return buffer;
}

void OpenGLRenderer::UploadBufferObject(std::uint32_t buffer, const void* data, std::size_t bytes) {
    MakeCurrent();
    gl_.BindBuffer(GL_ARRAY_BUFFER, buffer);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    boundBuffer_ = buffer;
    boundOffset_ = ~std::size_t{0};  // the pointers must be set again for this buffer
}

void OpenGLRenderer::DeleteBufferObject(std::uint32_t buffer) {
    MakeCurrent();
    GLuint name = buffer;
    gl_.DeleteBuffers(1, &name);
    if (boundBuffer_ == buffer) {
        boundBuffer_ = 0;
        boundOffset_ = ~std::size_t{0};
    }
}

void OpenGLRenderer::Draw(D3DPRIMITIVETYPE type, std::uint32_t buffer, std::size_t offsetBytes, std::uint32_t stride,
                          std::uint32_t startVertex, std::uint32_t vertexCount) {
    MakeCurrent();
    if (buffer != boundBuffer_ || offsetBytes != boundOffset_ || stride != boundStride_) {
        if (buffer != boundBuffer_) gl_.BindBuffer(GL_ARRAY_BUFFER, buffer);
        const auto* base = reinterpret_cast<const GLubyte*>(offsetBytes);
        glVertexPointer(3, GL_FLOAT, static_cast<GLsizei>(stride), base);
        // A8R8G8B8 little-endian is the byte order B, G, R, A.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(stride), base + 12);
        boundBuffer_ = buffer;
        boundOffset_ = offsetBytes;
        boundStride_ = stride;
    }
    glDrawArrays(ModeOf(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
}

void OpenGLRenderer::Present(bool /*waitForRefresh: set once as the swap interval*/) {
    MakeCurrent();
    // Cheap: SDL keeps the window's size from the display's notifications.
    SDL_GL_GetDrawableSize(window_, &drawableWidth_, &drawableHeight_);
    if (!scaled_.exists() && (drawableWidth_ != width_ || drawableHeight_ != height_)) MoveFrameOffscreen();
    if (frameCopy_ != 0) {
        // Keep a copy of the frame for the testing build's
        // ReadLastPresentedFrame; the GL copies it into the pixel buffer
        // object without waiting.
        gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, frameCopy_);
        glReadBuffer(scaled_.exists() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    FrameToShow frame;
    frame.window = window_;
    frame.width = width_;
    frame.height = height_;
    frame.windowWidth = drawableWidth_;
    frame.windowHeight = drawableHeight_;
    frame.offscreen = scaled_.exists() ? &scaled_ : nullptr;
    PresenterKind kind = scaled_.exists() ? scaledPresenter_ : PresenterKind::Swap;
    if (!PresenterOf(kind).Show(frame)) {
        // Only a scaling presenter can fail; the GL's own scaling always works.
        kind = scaledPresenter_ = PresenterKind::GlScaled;
        PresenterOf(kind).Show(frame);
    }
    if (PresenterOf(kind).DisturbsVertexState()) {
        // The next draw sets the scene's vertex pointer again.
        boundBuffer_ = 0;
        boundOffset_ = ~std::size_t{0};
    }
    if (frameCopy_ != 0) SetPresentedFrameSource(this, &OpenGLRenderer::ReadFrame);
}

bool OpenGLRenderer::ReadFrame(void* self, qv::platform::PresentedFrame* frame) {
    auto* renderer = static_cast<OpenGLRenderer*>(self);
    const GlFunctions& gl = renderer->gl_;
    if (renderer->frameCopy_ == 0) return false;
    renderer->MakeCurrent();
    const auto width = static_cast<std::uint32_t>(renderer->width_);
    const auto height = static_cast<std::uint32_t>(renderer->height_);
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, renderer->frameCopy_);
    const auto* words = static_cast<const std::uint32_t*>(
        gl.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr{renderer->width_} * renderer->height_ * 4,
                          GL_MAP_READ_BIT));
    if (words == nullptr) {
        gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return false;
    }
    frame->width = width;
    frame->height = height;
    frame->pixels.resize(std::size_t{width} * height);
    // GL's rows run bottom to top; the frame's top row comes first.
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint32_t* source = words + std::size_t{height - 1 - row} * width;
        std::uint32_t* dest = frame->pixels.data() + std::size_t{row} * width;
        for (std::uint32_t x = 0; x < width; ++x) dest[x] = source[x] & 0x00FFFFFFu;
    }
    gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return true;
}

}  // namespace

bool ProbeOpenGl(std::string* glRenderer) {
    static std::mutex mutex;
    static bool asked = false, made = false;
    static std::string name;
    std::lock_guard<std::mutex> lock(mutex);
    if (!asked) {
        const char* noVideo = nullptr;
        if (!StartVideo(&noVideo)) return false;  // no display yet: ask again next time
        asked = true;
        SDL_Window* window = SDL_CreateWindow("Quorvane OpenGL probe", SDL_WINDOWPOS_UNDEFINED,
                                              SDL_WINDOWPOS_UNDEFINED, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window != nullptr) {
            // The caller's own context, if any, is current again afterwards.
            SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
            SDL_GLContext previous = SDL_GL_GetCurrentContext();
            SDL_GL_ResetAttributes();
            if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
                made = true;
                name = GlRendererName();
                SDL_GL_MakeCurrent(window, nullptr);
                SDL_GL_DeleteContext(context);
            }
            if (previous != nullptr) SDL_GL_MakeCurrent(previousWindow, previous);
            SDL_DestroyWindow(window);
        }
    }
    *glRenderer = name;
    return made;
}

std::unique_ptr<Renderer> CreateOpenGLRenderer(HWND focusWindow, const D3DPRESENT_PARAMETERS& parameters,
                                               std::string* why) {
    auto renderer = std::make_unique<OpenGLRenderer>();
    if (!renderer->Start(focusWindow, parameters, why)) return nullptr;
    return renderer;
}

}  // namespace qv::platform

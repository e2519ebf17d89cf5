// The colour target is a texture stored in the window's own byte order
// (B, G, R, A), and it is shown by drawing one textured rectangle with a
// shader that only samples it. Software GL drivers draw such a rectangle
// with a span routine that filters four texels at a time, several times
// faster than a filtered framebuffer blit, which runs the general pixel
// pipeline; that matters because the scaling runs on every frame. Where the
// GL has no shaders the blit does the same job.
#include "platform/gl/scaled_frame.h"

#include <cstdint>

namespace qv::platform {
namespace {

constexpr const char* kVertexShader =
    "varying vec2 texel;\n"
    "void main() {\n"
    "    texel = gl_Vertex.xy * 0.5 + 0.5;\n"
    "    gl_Position = gl_Vertex;\n"
    "}\n";
constexpr const char* kFragmentShader =
    "uniform sampler2D frame;\n"
    "varying vec2 texel;\n"
    "void main() { gl_FragColor = texture2D(frame, texel); }\n";

// The whole viewport as a triangle strip.
constexpr GLfloat kQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};

GLenum DepthFormatOf(int depthBits) {
    return depthBits == 16 ? GL_DEPTH_COMPONENT16 : depthBits == 32 ? GL_DEPTH_COMPONENT32 : GL_DEPTH_COMPONENT24;
}

}  // namespace

FittedRect FitPicture(int width, int height, int windowWidth, int windowHeight) {
    int w = windowWidth, h = static_cast<int>(std::int64_t{windowWidth} * height / width);
    if (h > windowHeight) {
        h = windowHeight;
        w = static_cast<int>(std::int64_t{windowHeight} * width / height);
    }
    return {(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

bool ScaledFrame::Create(const GlFunctions& gl, int width, int height, int depthBits) {
    gl_ = &gl;
    width_ = width;
    height_ = height;
    glGenTextures(1, &colorTexture_);
    glBindTexture(GL_TEXTURE_2D, colorTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // An unsized format with B, G, R, A data picks storage in that order.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.GenFramebuffers(1, &framebuffer_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
    if (depthBits != 0) {
        gl.GenRenderbuffers(1, &depthBuffer_);
        gl.BindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
        gl.RenderbufferStorage(GL_RENDERBUFFER, DepthFormatOf(depthBits), width, height);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    }
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        Destroy();
        return false;
    }
    if (!CreateQuadProgram()) {
        // Shown by a blit instead; nothing of the program is kept.
        if (program_) gl.DeleteProgram(program_);
        if (quad_) gl.DeleteBuffers(1, &quad_);
        program_ = quad_ = 0;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    return true;
}

bool ScaledFrame::CreateQuadProgram() {
    const GlFunctions& gl = *gl_;
    if (!gl.hasShaders) return false;
    const GLuint vertex = gl.CreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = gl.CreateShader(GL_FRAGMENT_SHADER);
    gl.ShaderSource(vertex, 1, &kVertexShader, nullptr);
    gl.ShaderSource(fragment, 1, &kFragmentShader, nullptr);
    gl.CompileShader(vertex);
    gl.CompileShader(fragment);
    program_ = gl.CreateProgram();
    gl.AttachShader(program_, vertex);
    gl.AttachShader(program_, fragment);
    gl.LinkProgram(program_);
    gl.DeleteShader(vertex);  // freed with the program
    gl.DeleteShader(fragment);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) return false;
    gl.UseProgram(program_);
    gl.Uniform1i(gl.GetUniformLocation(program_, "frame"), 0);
    gl.UseProgram(0);
    gl.GenBuffers(1, &quad_);
    gl.BindBuffer(GL_ARRAY_BUFFER, quad_);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

void ScaledFrame::Destroy() {
    if (gl_ == nullptr) return;
    const GlFunctions& gl = *gl_;
    if (framebuffer_) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &framebuffer_);
    }
    if (colorTexture_) glDeleteTextures(1, &colorTexture_);
    if (depthBuffer_) gl.DeleteRenderbuffers(1, &depthBuffer_);
    if (program_) gl.DeleteProgram(program_);
    if (quad_) gl.DeleteBuffers(1, &quad_);
    framebuffer_ = colorTexture_ = depthBuffer_ = program_ = quad_ = 0;
}

void ScaledFrame::Show(int windowWidth, int windowHeight) {
    const GlFunctions& gl = *gl_;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const auto [x, y, w, h] = FitPicture(width_, height_, windowWidth, windowHeight);
    if (w != windowWidth || h != windowHeight) {
        // The window's back buffer holds nothing defined after a swap: the
        // bars are cleared every frame (a picture that fills it needs none).
        glViewport(0, 0, windowWidth, windowHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (program_ == 0) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.BlitFramebuffer(0, 0, width_, height_, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    } else {
        // Only the state this draw depends on is changed, and put back.
        const GLboolean cull = glIsEnabled(GL_CULL_FACE);
        const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
        const GLboolean colors = glIsEnabled(GL_COLOR_ARRAY);
        if (cull) glDisable(GL_CULL_FACE);
        if (depthTest) glDisable(GL_DEPTH_TEST);
        if (colors) glDisableClientState(GL_COLOR_ARRAY);
        glViewport(x, y, w, h);
        gl.UseProgram(program_);
        glBindTexture(GL_TEXTURE_2D, colorTexture_);
        gl.BindBuffer(GL_ARRAY_BUFFER, quad_);
        glVertexPointer(2, GL_FLOAT, 0, nullptr);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        gl.UseProgram(0);
        if (colors) glEnableClientState(GL_COLOR_ARRAY);
        if (depthTest) glEnable(GL_DEPTH_TEST);
        if (cull) glEnable(GL_CULL_FACE);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
}

}  // namespace qv::platform

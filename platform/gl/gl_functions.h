// GL entry points beyond 1.1, looked up through SDL once per context.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

namespace qv::platform {

// Null until LoadAll runs with a context current; the renderer calls every entry point beyond GL
// 1.1 through these slots.
struct GlFunctions {
    PFNGLGENBUFFERSPROC GenBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC BindBuffer = nullptr;
    PFNGLBUFFERDATAPROC BufferData = nullptr;
    // Maps the pixel buffer object holding the last presented frame so it can be read back.
    PFNGLMAPBUFFERRANGEPROC MapBufferRange = nullptr;
    PFNGLUNMAPBUFFERPROC UnmapBuffer = nullptr;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    // Copies the window's back buffer into the off-screen frame when the window changes size.
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;
    // The shader entry points, from here through Uniform1i, are loaded as one optional group by
    // LoadShaders.
    PFNGLCREATESHADERPROC CreateShader = nullptr;
    PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
    PFNGLCOMPILESHADERPROC CompileShader = nullptr;
    PFNGLDELETESHADERPROC DeleteShader = nullptr;
    PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
    PFNGLATTACHSHADERPROC AttachShader = nullptr;
    PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
    PFNGLUSEPROGRAMPROC UseProgram = nullptr;
    PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
    PFNGLUNIFORM1IPROC Uniform1i = nullptr;
    bool hasShaders = false;  // the shader entry points above were all found

    // Stores whatever SDL returns, null included, and reports whether the name was found.
    template <typename T>
    static bool Load(T* slot, const char* name) {
        *slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
        return *slot != nullptr;
    }

    // Buffer and framebuffer objects are required. Shaders are optional:
    // without them the scaled frame is shown by a framebuffer blit.
    bool LoadAll() {
        // Shaders are tried first and on their own; a failure there only leaves hasShaders false
        // and never fails LoadAll.
        hasShaders = LoadShaders();
        // The && chain stops at the first missing entry point, leaving every later slot null;
        // false means at least one required buffer or framebuffer function was not found.
        return Load(&GenBuffers, "glGenBuffers") && Load(&DeleteBuffers, "glDeleteBuffers") &&
               Load(&BindBuffer, "glBindBuffer") && Load(&BufferData, "glBufferData") &&
               Load(&MapBufferRange, "glMapBufferRange") && Load(&UnmapBuffer, "glUnmapBuffer") &&
               Load(&GenFramebuffers, "glGenFramebuffers") && Load(&DeleteFramebuffers, "glDeleteFramebuffers") &&
               Load(&BindFramebuffer, "glBindFramebuffer") && Load(&GenRenderbuffers, "glGenRenderbuffers") &&
               Load(&DeleteRenderbuffers, "glDeleteRenderbuffers") &&
               Load(&BindRenderbuffer, "glBindRenderbuffer") &&
               Load(&RenderbufferStorage, "glRenderbufferStorage") &&
               Load(&FramebufferRenderbuffer, "glFramebufferRenderbuffer") &&
               Load(&FramebufferTexture2D, "glFramebufferTexture2D") &&
               Load(&CheckFramebufferStatus, "glCheckFramebufferStatus") &&
               Load(&BlitFramebuffer, "glBlitFramebuffer");
    }

private:
    // Also stops at the first missing name, so some shader slots may be non-null even when
    // hasShaders is false; only hasShaders says whether the group is usable.
    bool LoadShaders() {
        return Load(&CreateShader, "glCreateShader") && Load(&ShaderSource, "glShaderSource") &&
               Load(&CompileShader, "glCompileShader") && Load(&DeleteShader, "glDeleteShader") &&
               Load(&CreateProgram, "glCreateProgram") && Load(&AttachShader, "glAttachShader") &&
               Load(&LinkProgram, "glLinkProgram") && Load(&GetProgramiv, "glGetProgramiv") &&
               Load(&UseProgram, "glUseProgram") && Load(&DeleteProgram, "glDeleteProgram") &&
               Load(&GetUniformLocation, "glGetUniformLocation") && Load(&Uniform1i, "glUniform1i");
    }
};

}  // namespace qv::platform

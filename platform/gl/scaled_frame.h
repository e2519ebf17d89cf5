// The back buffer drawn off screen and shown scaled: used where the window
// does not have the back buffer's size (a full-screen window on a display
// without a mode of that size).
#pragma once

#include "platform/gl/gl_functions.h"

namespace qv::platform {

// Where a `width` x `height` picture goes in a window of another size: as
// large as fits with its proportions kept, centred (black bars fill the
// rest). In the window's coordinates; y counts from either edge alike.
struct FittedRect {
    int x, y, width, height;
};
FittedRect FitPicture(int width, int height, int windowWidth, int windowHeight);

class ScaledFrame {
public:
    ScaledFrame() = default;
    ScaledFrame(const ScaledFrame&) = delete;
    ScaledFrame& operator=(const ScaledFrame&) = delete;

    // A `width` x `height` colour target, with a depth buffer of `depthBits`
    // when that is not 0, and the means to show it. The framebuffer is left
    // bound. False when the GL cannot make one (nothing is left behind).
    bool Create(const GlFunctions& gl, int width, int height, int depthBits);
    void Destroy();
    bool exists() const { return framebuffer_ != 0; }
    GLuint framebuffer() const { return framebuffer_; }

    // Draws the frame into the window's back buffer, scaled smoothly to fill
    // `windowWidth` x `windowHeight` with its proportions kept (black bars
    // where the window's differ). Afterwards the off-screen framebuffer is
    // bound again with the back buffer's viewport; vertex arrays and the
    // buffer binding are the caller's to set again.
    void Show(int windowWidth, int windowHeight);

private:
    bool CreateQuadProgram();

    const GlFunctions* gl_ = nullptr;
    int width_ = 0, height_ = 0;
    GLuint framebuffer_ = 0, colorTexture_ = 0, depthBuffer_ = 0;
    GLuint program_ = 0, quad_ = 0;  // 0: shown by a framebuffer blit
};

}  // namespace qv::platform

// The presenter that scales on the processor. Mesa's software rasterizer
// draws a scaled rectangle through its general pixel pipeline: over 1 ms a
// frame at 1024 x 768 on two cores, and a second scene to flush. Reading the
// frame back and scaling it with vector code straight into the image the X
// server shows costs about half that, and the GL neither draws nor swaps
// the window.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gl/presenter.h"
#include "platform/x11/frame_scaler.h"
#include "platform/x11/window_image.h"

namespace qv::platform {
namespace {

class ProcessorScaledPresenter final : public Presenter {
public:
    // False where the window image cannot be had (not X11, no shared
    // memory, another pixel layout).
    bool Show(const FrameToShow& frame) override {
        if (frame.offscreen == nullptr) return false;
        if (frame.windowWidth <= 0 || frame.windowHeight <= 0) return true;  // minimised: nothing shows
        const FittedRect fitted = FitPicture(frame.width, frame.height, frame.windowWidth, frame.windowHeight);
        if (image_ == nullptr || image_->width() != frame.windowWidth || image_->height() != frame.windowHeight ||
            sourceWidth_ != frame.width || sourceHeight_ != frame.height) {
            image_.reset();
            image_ = WindowImage::Create(frame.window, frame.windowWidth, frame.windowHeight);
            if (image_ == nullptr) return false;
            scaler_.Prepare(frame.width, frame.height, fitted.width, fitted.height);
            sourceWidth_ = frame.width;
            sourceHeight_ = frame.height;
            frameBytes_.resize(std::size_t(frame.width) * std::size_t(frame.height) * 4);
        }
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, frame.width, frame.height, GL_BGRA, GL_UNSIGNED_BYTE, frameBytes_.data());
        // GL rows run bottom up; the top one is the last.
        const std::ptrdiff_t rowBytes = std::ptrdiff_t{4} * frame.width;
        image_->WaitUntilCopied();
        // The picture goes between the bars, which stay as the image was made: black.
        std::uint8_t* picture = image_->pixels() + fitted.y * image_->pitch() + std::ptrdiff_t{4} * fitted.x;
        scaler_.Scale(frameBytes_.data() + rowBytes * (frame.height - 1), -rowBytes, picture, image_->pitch());
        image_->Show();
        return true;
    }
    bool DisturbsVertexState() const override { return false; }

private:
    std::unique_ptr<WindowImage> image_;
    FrameScaler scaler_;
    int sourceWidth_ = 0, sourceHeight_ = 0;
    std::vector<std::uint8_t> frameBytes_;  // the frame read back to be scaled
};

}  // namespace

std::unique_ptr<Presenter> CreateProcessorScaledPresenter() { return std::make_unique<ProcessorScaledPresenter>(); }

}  // namespace qv::platform

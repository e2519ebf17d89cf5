// Presented frames go to the platform monitor. The null monitor wants none:
// devices then copy no frame and nothing is ever read back.
#include "platform/backends.h"
#include "platform/platform_internal.h"

namespace qv::platform {

bool PresentedFramesWanted() { return Monitor().WantsPresentedFrames(); }

void SetPresentedFrameSource(void* source, PresentedFrameReader reader) {
    Monitor().FramePresented(source, reader);
}

void RetirePresentedFrameSource(void* source) { Monitor().SourceRetired(source); }

}  // namespace qv::platform

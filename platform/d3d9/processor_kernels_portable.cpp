// The processor renderer's kernels for the x86-64 baseline (SSE2), and for
// any other architecture.
#include <cstdint>

#include "platform/d3d9/processor_kernels.h"

namespace qv::platform {
namespace portable_kernels {

#define QV_KERNEL_NAME "portable"
#include "platform/d3d9/processor_kernels.inc"

}  // namespace portable_kernels

const ProcessorKernels& PortableProcessorKernels() {
    static const ProcessorKernels kernels = portable_kernels::MakeKernels();
    return kernels;
}

}  // namespace qv::platform

// The processor renderer's kernels for AVX2: eight pixels and vertices a
// step. This file alone is compiled for AVX2 (platform/CMakeLists.txt); its
// code runs only where the processor reports AVX2.
#include <cstdint>

#include "platform/d3d9/processor_kernels.h"

namespace qv::platform {

#if defined(__x86_64__) && defined(__AVX2__)
namespace avx2_kernels {

#define QV_KERNEL_NAME "avx2"
#include "platform/d3d9/processor_kernels.inc"

}  // namespace avx2_kernels

const ProcessorKernels* Avx2ProcessorKernels() {
    static const ProcessorKernels kernels = avx2_kernels::MakeKernels();
    return &kernels;
}
#else
const ProcessorKernels* Avx2ProcessorKernels() { return nullptr; }
#endif

}  // namespace qv::platform

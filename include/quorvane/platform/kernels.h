// Which of the library's kernel sets this process runs.
#pragma once

namespace qv {

// The instruction-set level the library's own pixel and image kernels run at
// in this process: "portable", "sse2", "ssse3", "sse4.1" or "avx2" (each
// kernel takes its best variant at or below it). Chosen once, from what the
// processor reports, less what the environment variable
// QUORVANE_CPU_FEATURES leaves out ("none", or names such as
// "sse2,ssse3,sse4.1"); never null.
const char* GetKernelSetName();

}  // namespace qv

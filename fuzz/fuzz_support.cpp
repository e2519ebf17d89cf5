#include "quorvane/platform/debug_output.h"

// Every refused input writes a warning line to the debug output: thrown
// away, so the fuzzer's own report stays readable and fast.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv::SetDebugOutputHandler([](const char*, void*) {}, nullptr);
    return 0;
}

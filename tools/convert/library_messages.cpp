#include "library_messages.h"

#include "quorvane/platform/win_kernel.h"

namespace qv::tools {

void DropLibraryDiagnostics() {
    SetDebugOutputHandler([](const char*, void*) {}, nullptr);
}

}  // namespace qv::tools

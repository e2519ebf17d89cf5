/*
 * Installs a debug output handler that ignores every message.
 */
#include "library_messages.h"

#include "quorvane/platform/debug_output.h"

namespace qv::tools {

void DropLibraryDiagnostics() {
    SetDebugOutputHandler([](const char*, void*) {}, nullptr);
}

}  // namespace qv::tools

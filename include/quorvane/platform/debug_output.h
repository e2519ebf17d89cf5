// Where the library's diagnostic lines go.
#pragma once

namespace qv {

// Where the library's diagnostic lines ("Quorvane: (WARN) ...", each ending in
// "\r\n") go: standard error by default. A program that reports errors in
// its own words (a command-line tool, a GUI's log) installs a handler, which
// then receives every line instead, on the thread that wrote it; a null
// handler restores standard error.
using DebugOutputHandler = void (*)(const char* text, void* context);
void SetDebugOutputHandler(DebugOutputHandler handler, void* context);

}  // namespace qv

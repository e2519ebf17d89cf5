// Output files that appear whole or not at all.
//
// The bytes go to a temporary file in the target folder, which is then
// linked (or, to overwrite, renamed) into place. Temporary files in flight
// are registered, so that a signal that ends the program removes them first:
// an interrupted conversion leaves neither an output nor a temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::tools {

// Blocks the ending signals (interrupt, terminate, hang-up, quit) in the
// calling thread and every thread it starts afterwards, and starts a thread
// that, when one arrives, removes the registered temporary files and ends
// the program by that signal. Call once, before starting other threads.
void RemoveTemporariesOnSignal();

// Writes `bytes` to `path`. Without `overwrite`, an existing file is left
// untouched and the write fails. False with a one-line `reason` on failure;
// nothing is left behind then.
bool WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool overwrite,
                     std::string* reason);

}  // namespace qv::tools

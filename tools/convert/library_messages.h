// The tools report every failure in one line of their own, naming the file
// and the reason the library recorded; the library's own diagnostic lines
// would say the same thing again without the file name, so they are dropped.
#pragma once

namespace qv::tools {

void DropLibraryDiagnostics();

}  // namespace qv::tools

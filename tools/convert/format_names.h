// The pixel formats' table names as the tools show and take them: the
// Direct3D name without its "D3DFMT_" prefix ("A8R8G8B8", "DXT1", "ATI1",
// ...) or our own ("BC4S", "BC5S", "BC6H", "BC6S", "BC7"); BC1 to BC5 are
// taken too, for DXT1, DXT3, DXT5, ATI1 and ATI2, and the memory-order names
// newer APIs use ("RGBA8" for A8B8G8R8, "BGRA8" for A8R8G8B8, ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvane/platform/d3d9_types.h"

namespace qv::tools {

// The name of `format`; the internal 16-bit codes are shown by their closest
// external format. Null for a code the table does not hold.
const char* FormatName(D3DFORMAT format);

// The format named `name` (any case, with or without the prefix);
// D3DFMT_UNKNOWN for no such name.
D3DFORMAT FormatByName(std::string_view name);

// Every format's name, in the table's order, with the other names taken for
// it in parentheses: "DXT1 (BC1)", "A8B8G8R8 (RGBA8)", "L8".
std::vector<std::string> FormatNamesWithAliases();

// The formats named by FormatNamesWithAliases, in the same order.
std::vector<D3DFORMAT> KnownFormats();

}  // namespace qv::tools

// The command line of quorvane-convert.
#pragma once

#include <string>
#include <vector>

#include "conversion.h"

namespace qv::tools {

struct ConvertOptions {
    std::vector<std::string> inputs;
    std::string output;           // empty: beside each input
    bool outputIsFolder = false;  // an existing folder, or a name with a trailing '/'
    ConvertSettings settings;
    unsigned jobs = 0;            // 0: one per processor
    bool force = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool listFormats = false;     // -f list
};

extern const char kConvertUsage[];

// Parses the arguments. False with `error` (one line, without the program's
// name) for a usage error.
bool ParseConvertOptions(int argc, char** argv, ConvertOptions* options, std::string* error);

// The extension of a container's files: ".dds", ".png" or ".bmp".
const char* ContainerExtension(ImageFileFormat container);

}  // namespace qv::tools

// A numeric locale whose decimal separator is a comma, for tests that check
// that loading neither misreads numbers under it nor changes it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qv::test {

// Sets the process's LC_NUMERIC to a locale with a decimal comma and returns
// its name; empty (and LC_NUMERIC unchanged) when none can be had. When the
// system has none, de_DE.UTF-8 is compiled into a folder of the working
// directory (the build tree) and the C library pointed there: that needs the
// locale sources of the "locales" package, not root. Later runs reuse it.
inline std::string UseCommaNumericLocale() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    const auto hasComma = [] { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; };
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            if (hasComma()) return name;
            std::setlocale(LC_NUMERIC, saved.c_str());
        }
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return {};
    const std::string folder = std::string(cwd) + "/qv-test-locales";
    // Generate before the first look-up: the C library remembers a name it
    // failed to find.
    if (access((folder + "/de_DE.UTF-8/LC_NUMERIC").c_str(), R_OK) != 0) {
        const std::string command =
            "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return {};
    }
    setenv("LOCPATH", folder.c_str(), 1);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        unsetenv("LOCPATH");
        return {};
    }
    if (!hasComma()) {
        std::setlocale(LC_NUMERIC, saved.c_str());
        return {};
    }
    return "de_DE.UTF-8";
}

}  // namespace qv::test

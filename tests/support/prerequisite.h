// Tests whose prerequisite (a display, an external program, a locale) is
// missing. On a developer's machine such a test is skipped with the reason;
// under CI (CI=true) it fails, because the install script provides every
// prerequisite there and a skip would hide a broken set-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace qv::test {

inline bool RunningUnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// Whether `program` can be found on the PATH.
inline bool HasProgram(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace qv::test

// Ends the test (or the SetUp it stands in) when `available` is false:
// skipped on a developer's machine, failed under CI.
#define QV_REQUIRE(available, what)                                                          \
    do {                                                                                     \
        if (!(available)) {                                                                  \
            if (::qv::test::RunningUnderCi()) FAIL() << "missing under CI: " << (what);      \
            GTEST_SKIP() << "needs " << (what);                                              \
        }                                                                                    \
    } while (false)

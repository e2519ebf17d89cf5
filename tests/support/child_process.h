// Running a piece of a test in a forked child, so that what it costs in
// memory belongs to it alone: the child resets its high-water mark, runs the
// work, and sends back the work's report with the peak growth of its
// resident size.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>

namespace qv::test {

// A /proc/self/status field in KiB, or -1.
inline long ProcStatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Runs `work(&report)` in a forked child and copies `report` back; the peak
// growth of the child's resident size during the work goes to
// *peakGrowthKiB. False when the child could not run or report.
template <typename Report, typename Work>
bool RunInChild(Work work, Report* report, long* peakGrowthKiB) {
    static_assert(std::is_trivially_copyable_v<Report>);
    struct Message {
        Report report;
        long growth;
    };
    int channel[2];
    if (pipe(channel) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(channel[0]);
        Message out{};
        std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark from here
        const long before = ProcStatusKiB("VmRSS:");
        work(&out.report);
        out.growth = ProcStatusKiB("VmHWM:") - before;
        const bool written = write(channel[1], &out, sizeof(out)) == static_cast<ssize_t>(sizeof(out));
        _exit(written && before > 0 ? 0 : 1);
    }
    close(channel[1]);
    Message in{};
    const bool read = ::read(channel[0], &in, sizeof(in)) == static_cast<ssize_t>(sizeof(in));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    *report = in.report;
    *peakGrowthKiB = in.growth;
    return true;
}

}  // namespace qv::test

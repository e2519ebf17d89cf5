/*
 * Reads a whole file into a byte vector with POSIX calls, turning each failure into a short
 * reason, and builds a decode failure's reason from the thread's last load error. ReadFileBytes
 * opens the file, checks it with fstat, sizes the vector once and then fills it by repeated reads.
 */
#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "quorvane/image/load_error.h"

namespace qv::tools {

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* reason) {
    // O_CLOEXEC keeps the descriptor out of any program the process starts while it is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = errno == ENOENT || errno == ENOTDIR ? "not found" : std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    struct stat status {};
    // The checks run on the opened descriptor, so the size tested is that of the file being read.
    bool ok = ::fstat(fd, &status) == 0;
    if (ok && S_ISDIR(status.st_mode)) {
        *reason = "is a folder";
        ok = false;
    } else if (ok && static_cast<std::uint64_t>(status.st_size) > UINT32_MAX) {
        *reason = "too large";  // the readers take 32-bit sizes
        ok = false;
    } else if (!ok) {
        *reason = std::string("cannot be read: ") + std::strerror(errno);
    }
    if (ok) {
        try {
            bytes->resize(static_cast<std::size_t>(status.st_size));
        } catch (const std::bad_alloc&) {
            *reason = "too large";
            ok = false;
        }
    }
    // read may return fewer bytes than asked, so the loop goes on from done until the vector is
    // full; an empty file skips the loop and succeeds with no bytes.
    std::size_t done = 0;
    while (ok && done < bytes->size()) {
        const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
        // A read interrupted by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *reason = std::string("cannot be read: ") + std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            bytes->resize(done);  // the file shrank while we read it
            break;
        } else {
            done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    return ok;
}

std::string DecodeFailureReason() {
    const LoadError error = GetLastLoadError();
    std::string reason = DescribeLoadErrorCause(error.cause);
    // A cause of None or InvalidCall is reported as an unknown format.
    if (error.cause == LoadErrorCause::None || error.cause == LoadErrorCause::InvalidCall)
        reason = DescribeLoadErrorCause(LoadErrorCause::UnknownFormat);
    // The parenthesis holds the reader's name, the detail, or both joined by ": "; with neither,
    // the cause's text stands alone.
    if (error.hasReader || error.detail[0] != '\0') {
        reason += " (";
        if (error.hasReader) reason += ImageFileFormatName(error.reader);
        if (error.hasReader && error.detail[0] != '\0') reason += ": ";
        reason += error.detail;
        reason += ")";
    }
    return reason;
}

}  // namespace qv::tools

#include "atomic_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace qv::tools {
namespace {

std::mutex g_temporariesLock;
std::set<std::string>* g_temporaries = new std::set<std::string>;  // never freed: the signal thread may outlive main

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

void WaitForSignal() {
    const sigset_t set = EndingSignals();
    int received = 0;
    while (sigwait(&set, &received) != 0) {
    }
    // Holding the lock keeps every worker from creating or renaming a file
    // while we clean up, up to the end of the process.
    g_temporariesLock.lock();
    for (const std::string& path : *g_temporaries) ::unlink(path.c_str());
    ::signal(received, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(received);
    ::_exit(128 + received);
}

std::string SystemText() { return std::strerror(errno); }

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Syncs the directory that holds `path`, so that the name given to the new
// file is on the disk too. Best effort: some file systems cannot sync a
// directory, and the file itself is whole either way.
void SyncDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void RemoveTemporariesOnSignal() {
    const sigset_t set = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(WaitForSignal).detach();
}

bool WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool overwrite,
                     std::string* reason) {
    if (!overwrite && ::access(path.c_str(), F_OK) == 0) {
        *reason = "the output " + path + " exists (--force overwrites it)";
        return false;
    }
    // A name beside the output that no other writer picks; created with the
    // umask's mode, as the output itself would be.
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        std::lock_guard<std::mutex> hold(g_temporariesLock);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) g_temporaries->insert(temporary);
        else if (errno != EEXIST) break;
    }
    if (fd < 0) {
        *reason = "cannot create a file beside " + path + ": " + SystemText();
        return false;
    }
    // The bytes reach the disk before the new name points at them, so a
    // crash or a power loss leaves the old file or the new one, never an
    // empty or partial one.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) *reason = "cannot write " + path + ": " + SystemText();
    if (::close(fd) != 0 && ok) {
        *reason = "cannot write " + path + ": " + SystemText();
        ok = false;
    }
    std::lock_guard<std::mutex> hold(g_temporariesLock);
    if (ok && overwrite && std::rename(temporary.c_str(), path.c_str()) != 0) {
        *reason = "cannot replace " + path + ": " + SystemText();
        ok = false;
    } else if (ok && !overwrite && ::link(temporary.c_str(), path.c_str()) != 0) {
        // link() never replaces: an output made meanwhile survives. A file
        // system without hard links gets a check and a rename instead.
        const bool noLinks = errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS;
        if (noLinks && ::access(path.c_str(), F_OK) != 0 && std::rename(temporary.c_str(), path.c_str()) == 0) {
            g_temporaries->erase(temporary);
            SyncDirectoryOf(path);
            return true;
        }
        *reason = errno == EEXIST ? "the output " + path + " exists (--force overwrites it)"
                                  : "cannot create " + path + ": " + SystemText();
        ok = false;
    }
    if (!ok || !overwrite) ::unlink(temporary.c_str());
    g_temporaries->erase(temporary);
    if (ok) SyncDirectoryOf(path);
    return ok;
}

}  // namespace qv::tools

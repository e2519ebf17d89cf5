// The progress line on a terminal: files done, the file being converted and
// the time so far, redrawn in place. Error lines pass through it, so they
// never mix with a half-drawn line. Off when standard error is not a
// terminal or when asked to be quiet.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace qv::tools {

class Progress {
public:
    Progress(std::size_t total, bool shown);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Clears the line and stops redrawing it; the destructor does so too.
    void Stop();

    void Started(const std::string& file);
    void Finished();
    // Prints one line on standard error, whether or not progress is shown.
    void Error(const std::string& line);

private:
    void Draw();  // with lock_ held
    void Tick();

    const std::size_t total_;
    const bool shown_;
    const std::chrono::steady_clock::time_point start_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::size_t done_ = 0;
    std::string current_;
    bool stopping_ = false;
    std::thread ticker_;
};

}  // namespace qv::tools

/*
 * Draws one progress line on standard error, redrawn by a ticker thread every 250 ms and on each
 * start or finish. Every state change and write to standard error happens under lock_, so the
 * ticker and worker threads never interleave output.
 */
#include "progress.h"

#include <cstdio>

namespace qv::tools {

Progress::Progress(std::size_t total, bool shown)
    : total_(total), shown_(shown), start_(std::chrono::steady_clock::now()) {
    if (shown_) ticker_ = std::thread([this] { Tick(); });
}

Progress::~Progress() { Stop(); }

void Progress::Stop() {
    if (!shown_) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A second Stop returns here, so the ticker is joined only once.
        if (stopping_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    ticker_.join();
    // A carriage return plus the erase-line sequence clears the drawn line.
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
}

void Progress::Started(const std::string& file) {
    std::lock_guard<std::mutex> hold(lock_);
    // The name alone: a long path would wrap and break the redrawn line.
    const std::size_t slash = file.find_last_of('/');
    current_ = slash == std::string::npos ? file : file.substr(slash + 1);
    // Longer names keep their last 45 characters behind "...", 48 in all.
    if (current_.size() > 48) current_ = "..." + current_.substr(current_.size() - 45);
    if (shown_ && !stopping_) Draw();
}

void Progress::Finished() {
    std::lock_guard<std::mutex> hold(lock_);
    ++done_;
    if (shown_ && !stopping_) Draw();
}

void Progress::Error(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    // The progress line is erased first, the error printed on its own line, and the progress line
    // redrawn below it.
    if (shown_) std::fputs("\r\x1b[K", stderr);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (shown_ && !stopping_) Draw();
    std::fflush(stderr);
}

void Progress::Draw() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\r\x1b[K[%zu/%zu] %s  %.1f s", done_, total_, current_.c_str(), seconds);
    std::fflush(stderr);
}

void Progress::Tick() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!wake_.wait_for(hold, std::chrono::milliseconds(250), [this] { return stopping_; })) Draw();
}

}  // namespace qv::tools

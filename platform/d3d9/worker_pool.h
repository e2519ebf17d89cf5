// A fixed set of threads that run one job at a time together: the calling
// thread takes part 0 and the workers the others, and Run returns when every
// part is done. Workers sleep between jobs (the machine is shared; nothing
// spins).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::platform {

class WorkerPool {
public:
    // `parts` threads in all, the caller's included (at least 1).
    explicit WorkerPool(int parts);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int parts() const { return parts_; }
    // Runs job(0) ... job(parts - 1) at once; returns when all have returned.
    void Run(const std::function<void(int part)>& job);

private:
    void Work(int part);

    int parts_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(int)>* job_ = nullptr;
    std::uint64_t generation_ = 0;
    int running_ = 0;
    bool stopping_ = false;
};

}  // namespace qv::platform

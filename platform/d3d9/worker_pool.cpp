// The worker pool (worker_pool.h).
#include "platform/d3d9/worker_pool.h"

namespace qv::platform {

// Parts below 1 become 1; threads are made only for parts 1 and up, since the caller's thread runs
// part 0.
WorkerPool::WorkerPool(int parts) : parts_(parts < 1 ? 1 : parts) {
    for (int part = 1; part < parts_; ++part) threads_.emplace_back([this, part] { Work(part); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stopping_ is set under the mutex so a worker between its check and its wait cannot miss
        // the wake-up.
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Run(const std::function<void(int)>& job) {
    // With one part the job runs inline, with no locking.
    if (parts_ == 1) {
        job(0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        running_ = parts_ - 1;
        // A new generation lets each worker take this job exactly once; running_ counts the
        // workers only, not part 0.
        ++generation_;
    }
    start_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(mutex_);
    // job_ points at the caller's job, so Run must not return until every worker has finished with
    // it.
    done_.wait(lock, [this] { return running_ == 0; });
    job_ = nullptr;
}

void WorkerPool::Work(int part) {
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Stopping is checked before the job, so no job starts once the destructor has begun.
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            job = job_;
        }
        (*job)(part);
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last = --running_ == 0;
        }
        if (last) done_.notify_one();
    }
}

}  // namespace qv::platform

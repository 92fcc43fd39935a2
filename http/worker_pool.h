// worker_pool.h: a fixed number of threads running request handlers, with a bounded queue that refuses at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvelux::http {

class WorkerPool {
  public:
    struct Job {
        std::function<void()> run;
        std::function<void()> cancel; // instead of run, when the pool stops before the job started
    };

    WorkerPool(std::size_t threads, std::size_t maxQueued);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // False, and the job untouched, when maxQueued jobs already wait or the pool is stopping.
    bool submit(Job job);
    // Cancels the jobs still waiting, lets the running ones finish and joins the threads. Idempotent.
    void stop();

  private:
    void work();
    std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace korvelux::http

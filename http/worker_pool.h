// worker_pool.h: a fixed number of threads running request handlers, with bounded queues that refuse at once and
// take turns between clients.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvelux::http {

class WorkerPool {
  public:
    // A read only looks (GET, HEAD) and is quick; a command may wait on the device. Reads never queue behind
    // commands: they go first, and one thread is kept for them whenever there are two or more.
    enum class Lane { Read, Command };
    struct Job {
        std::function<void()> run;
        std::function<void()> cancel; // instead of run, when the pool stops before the job started
        std::string client;           // whose: the queue takes one job of each client in turn
        Lane lane = Lane::Command;
    };

    WorkerPool(std::size_t threads, std::size_t maxQueued);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // False, and the job untouched, when its lane already holds maxQueued jobs, its client half of them, or the
    // pool is stopping.
    bool submit(Job job);
    // Cancels the jobs still waiting, lets the running ones finish and joins the threads. Idempotent.
    void stop();

  private:
    // One lane's jobs, by client, served round the clients in turn.
    struct FairQueue {
        std::map<std::string, std::deque<Job>> byClient;
        std::deque<std::string> turns; // clients with jobs waiting, next first
        std::size_t size = 0;
        void push(Job job);
        Job pop();
    };
    void work();
    std::size_t threads_;
    std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    FairQueue reads_;
    FairQueue commands_;
    std::size_t runningCommands_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace korvelux::http

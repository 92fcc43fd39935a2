// task_queue.h: the HTTP server's worker threads with a bounded backlog of connections.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvelux::alpaca {

// A fixed number of threads serve connections; at most maxQueued more wait. A connection beyond that is
// served at once on the accepting thread with a refusal (503), which also holds further accepts back until
// the workers catch up, so the kernel's listen backlog bounds the rest.
class BoundedTaskQueue : public httplib::TaskQueue {
  public:
    BoundedTaskQueue(std::size_t threads, std::size_t maxQueued);
    ~BoundedTaskQueue() override;
    void enqueue(std::function<void()> task) override;
    void shutdown() override;

  private:
    void work();
    std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// True on the thread serving a connection that is to be refused because the server is full.
bool servingOverflow();

} // namespace korvelux::alpaca

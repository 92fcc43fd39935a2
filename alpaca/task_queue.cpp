// task_queue.cpp: worker threads, the bounded queue and the overflow flag.
#include "task_queue.h"

namespace korvelux::alpaca {

namespace {
// Tasks go to the worker threads through a queue under one mutex, and run on the calling thread
// when that queue is full or stopping. This flag is per thread, so a task run that way sees it set
// while the workers' tasks do not.
thread_local bool overflow = false;
}

bool servingOverflow() { return overflow; }

BoundedTaskQueue::BoundedTaskQueue(std::size_t threads, std::size_t maxQueued) : maxQueued_(maxQueued) {
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

BoundedTaskQueue::~BoundedTaskQueue() { shutdown(); }

void BoundedTaskQueue::enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && tasks_.size() < maxQueued_) {
            tasks_.push_back(std::move(task));
            wake_.notify_one();
            return;
        }
    }
    overflow = true;
    // Runs with the mutex released, so workers can go on taking tasks.
    task();
    overflow = false;
}

void BoundedTaskQueue::shutdown() {
    {
        std::lock_guard lock(mutex_);
        // Lets a repeated call return at once, as when the destructor follows an explicit
        // shutdown.
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void BoundedTaskQueue::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // Connections already accepted are still served (and so closed) when stopping.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The lock is gone by now, so tasks run in parallel.
        task();
    }
}

} // namespace korvelux::alpaca

// worker_pool.cpp: the handler threads, their two lanes and the turns between clients.
#include "worker_pool.h"

#include <algorithm>

namespace korvelux::http {

// Runs submitted jobs on a fixed set of threads, reads ahead of commands. submit() files a job
// under its client in its lane's queue, and a worker pops it under the same mutex but runs it
// outside. That mutex also guards the count of running commands and the stopping flag.
void WorkerPool::FairQueue::push(Job job) {
    std::deque<Job> &mine = byClient[job.client];
    // A client stands in turns once, however many jobs it has: A1, A2, B1 pushed come out as A1,
    // B1, A2.
    if (mine.empty()) turns.push_back(job.client);
    mine.push_back(std::move(job));
    ++size;
}

// Needs size above 0, checked under the pool's mutex: front() on an empty deque is undefined.
WorkerPool::Job WorkerPool::FairQueue::pop() {
    const std::string client = std::move(turns.front());
    turns.pop_front();
    const auto it = byClient.find(client);
    Job job = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty())
        byClient.erase(it);
    else
        turns.push_back(client); // its next job waits until every other client had a turn
    --size;
    return job;
}

WorkerPool::WorkerPool(std::size_t threads, std::size_t maxQueued)
    : threads_(std::max<std::size_t>(1, threads)), maxQueued_(maxQueued) {
    for (std::size_t i = 0; i < threads_; ++i)
        workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        FairQueue &queue = job.lane == Lane::Read ? reads_ : commands_;
        if (stopping_ || queue.size >= maxQueued_) return false;
        const auto mine = queue.byClient.find(job.client);
        // With maxQueued_ 5, a client may have 2 jobs waiting in a lane; jobs already running do
        // not count.
        if (mine != queue.byClient.end() && mine->second.size() >= std::max<std::size_t>(1, maxQueued_ / 2))
            return false;
        queue.push(std::move(job));
    }
    wake_.notify_all();
    return true;
}

void WorkerPool::stop() {
    std::vector<Job> waiting;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (FairQueue *queue : {&reads_, &commands_})
            while (queue->size > 0)
                waiting.push_back(queue->pop());
    }
    wake_.notify_all();
    // Called without the mutex, so a cancel that calls submit() gets false instead of deadlocking.
    for (Job &job : waiting)
        if (job.cancel) job.cancel();
    for (std::thread &t : workers_)
        if (t.joinable()) t.join();
}

void WorkerPool::work() {
    // With one thread there is nothing to keep aside.
    const std::size_t commandThreads = threads_ > 1 ? threads_ - 1 : 1;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // With 4 threads and 3 commands running, a fourth command stays queued even though a
            // thread is idle; a read would start there.
            const auto ready = [&] {
                return stopping_ || reads_.size > 0 || (commands_.size > 0 && runningCommands_ < commandThreads);
            };
            wake_.wait(lock, ready);
            if (reads_.size > 0) {
                job = reads_.pop();
            } else if (commands_.size > 0 && runningCommands_ < commandThreads) {
                job = commands_.pop();
                ++runningCommands_;
            } else {
                return; // stopping, nothing left
            }
        }
        const bool command = job.lane == Lane::Command;
        job.run();
        if (command) {
            {
                std::lock_guard lock(mutex_);
                --runningCommands_;
            }
            // The freed place can make the condition true for workers already asleep, which
            // recheck it only when notified.
            wake_.notify_all();
        }
    }
}

} // namespace korvelux::http

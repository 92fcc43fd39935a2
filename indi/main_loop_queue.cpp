// main_loop_queue.cpp: the wake-up pipe and the queue of work for the INDI event loop.
#include "main_loop_queue.h"

#include <eventloop.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace korvelux::indi {

MainLoopQueue::MainLoopQueue() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the event loop's wake-up pipe");
    readFd_ = fds[0];
    writeFd_ = fds[1];
}

MainLoopQueue::~MainLoopQueue() {
    close(readFd_);
    close(writeFd_);
}

void MainLoopQueue::attach() {
    if (attached_) return;
    addCallback(readFd_, &MainLoopQueue::onWake, this);
    attached_ = true;
}

void MainLoopQueue::post(std::function<void()> work) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(mutex_);
        wasEmpty = pending_.empty();
        pending_.push_back(std::move(work));
    }
    // One byte per batch: the loop drains the whole queue when it wakes, so the pipe never fills.
    if (wasEmpty) {
        const char byte = 1;
        while (write(writeFd_, &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

void MainLoopQueue::runPending() {
    char bytes[64];
    while (read(readFd_, bytes, sizeof bytes) > 0) {
    }
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(mutex_);
        work.swap(pending_);
    }
    for (auto &item : work)
        item();
}

void MainLoopQueue::onWake(int, void *self) { static_cast<MainLoopQueue *>(self)->runPending(); }

} // namespace korvelux::indi

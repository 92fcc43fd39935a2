// main_loop_queue.h: hands work from the driver's threads to the INDI event loop, where every property change runs.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace korvelux::indi {

// libindi's driver API is not thread-safe: properties may only be changed on the thread that runs the event loop.
// Worker threads post closures here; a pipe wakes the loop, which runs them in the order posted.
class MainLoopQueue {
  public:
    MainLoopQueue();
    ~MainLoopQueue();
    MainLoopQueue(const MainLoopQueue &) = delete;
    MainLoopQueue &operator=(const MainLoopQueue &) = delete;

    // Registers the wake-up pipe with the event loop; call once, from the event loop's thread.
    void attach();
    // From any thread.
    void post(std::function<void()> work);
    // Runs what was posted so far; the event loop calls it when the pipe wakes it.
    void runPending();

  private:
    static void onWake(int fd, void *self);

    int readFd_ = -1;
    int writeFd_ = -1;
    bool attached_ = false;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
};

} // namespace korvelux::indi

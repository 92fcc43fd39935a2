// frame_semaphore.h: the semaphore the driver releases after each frame, waited on in short slices.
#pragma once

#include <semaphore.h>

#include <chrono>

namespace korvelux::tool {

class FrameSemaphore {
  public:
    FrameSemaphore();
    ~FrameSemaphore();
    FrameSemaphore(const FrameSemaphore &) = delete;
    FrameSemaphore &operator=(const FrameSemaphore &) = delete;

    sem_t *get() { return &semaphore_; }
    // True when released within the time given.
    bool waitFor(std::chrono::milliseconds time);
    bool tryTake();
    // Forgets releases left over from earlier frames.
    void drain();

  private:
    sem_t semaphore_;
};

} // namespace korvelux::tool

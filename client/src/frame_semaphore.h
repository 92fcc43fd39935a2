// frame_semaphore.h: the semaphore the driver releases after each frame, waited on in short slices.
#pragma once

#include <semaphore.h>

#include <chrono>

namespace korvelux::client {

class FrameSemaphore {
  public:
    FrameSemaphore();
    ~FrameSemaphore();
    FrameSemaphore(const FrameSemaphore &) = delete;
    FrameSemaphore &operator=(const FrameSemaphore &) = delete;

    sem_t *get() { return &semaphore_; }
    // True when taken within the time given. A signal may end the wait early (false), so the caller can look at
    // what it was waiting for.
    bool waitFor(std::chrono::milliseconds time);
    bool tryTake();
    void release();
    // Forgets releases left over from earlier frames.
    void drain();

  private:
    sem_t semaphore_;
};

} // namespace korvelux::client

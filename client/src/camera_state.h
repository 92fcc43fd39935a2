// camera_state.h: what one open camera keeps between calls, and the locks that order them.
#pragma once

#include "frame_semaphore.h"
#include "korvelux/client/camera.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace korvelux::client {

// Lock order: captureMutex before sessionMutex. capture() and apply() hold captureMutex; close() and reopen()
// hold both (sessionMutex exclusively), so nothing closes the camera under a driver call; guide calls and the
// firmware query hold sessionMutex shared, so they run beside a capture.
struct Camera::State {
    std::mutex captureMutex;
    std::shared_mutex sessionMutex;
    mutable std::mutex settingsMutex; // guards settings only
    Settings settings;

    std::atomic<bool> open{false};
    std::atomic<bool> capturing{false};       // a capture() is waiting for its frame
    std::atomic<bool> cancelRequested{false}; // cancel() asked that capture to end
    FrameSemaphore semaphore;                 // released by the driver after each frame; by cancel() to wake
    std::uint64_t framesCaptured = 0;         // under captureMutex
};

} // namespace korvelux::client

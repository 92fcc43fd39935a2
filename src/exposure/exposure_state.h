// exposure_state.h: the state of the exposure in progress, shared by its starter, its worker and its cancel.
#pragma once

#include <atomic>
#include <cstdint>

namespace korvelux {

// The read slots the backend creates once; their events and byte counts live
// in the backend, keyed by the slot's index.
inline constexpr unsigned MAX_READ_SLOTS = 99;

struct ExposureState {
    std::atomic<bool> exposing{false};
    // Set while a worker runs (from before it starts until it has let go of
    // the device), so that closing can wait for it.
    std::atomic<bool> workerActive{false};
    // Asks a running worker to stop its reads and end without a frame.
    std::atomic<bool> abortRequested{false};
    std::uint8_t *userDestination = nullptr;
    std::atomic<void *> frameSemaphore{nullptr};
    bool slotsReady = false; // the backend's read slots have been created
};

ExposureState &exposureState();

} // namespace korvelux

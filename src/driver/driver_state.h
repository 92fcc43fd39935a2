// driver_state.h: the one process-wide driver state that every entry point shares.
#pragma once

#include "camera/capture_settings.h"
#include "camera/register_block.h"
#include "usb/usb_host.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace korvelux {

inline constexpr std::size_t RAW_BUFFER_BYTES = 0x600000;    // 6 MiB of 8-bit samples
inline constexpr std::size_t WIDE_BUFFER_SAMPLES = 0x600000; // 6 Mi 16-bit samples
inline constexpr std::size_t DEVICE_PATH_CHARS = 1024;

// The read slots the backend creates once; their events and byte counts live
// in the backend, keyed by the slot's index.
inline constexpr unsigned MAX_READ_SLOTS = 99;

struct DriverState {
    // Device link. Handles are read by the exposure thread while a caller may
    // close the device, so they are atomic.
    std::atomic<OsHandle> deviceHandle{INVALID_OS_HANDLE};
    std::atomic<OsHandle> usbInterface{INVALID_OS_HANDLE};
    std::array<char, DEVICE_PATH_CHARS> devicePath{};
    std::uint8_t bulkInPipe = 0;
    std::uint8_t bulkOutPipe = 0;

    // The setters and the programming step may run on a caller's thread while
    // the exposure thread programs the camera and reads the frame geometry:
    // settingsMutex guards the settings, the register block and the geometry.
    // programMutex lets one programming (its sends and waits) finish before
    // another starts, so that no frame is read while a block is on its way.
    std::mutex settingsMutex;
    std::mutex programMutex;

    // Capture settings: wanted by the caller, and last sent.
    CaptureSettings requestedSettings{};
    CaptureSettings appliedSettings{};
    GainCodes requestedGains{};
    GainCodes appliedGains{};
    wire::RegisterBlock registerBlock{};

    // Frame geometry of the last block sent, and the bulk pipe's time-out it set.
    FrameGeometry geometry;
    std::uint32_t pipeTimeoutMs = 0;

    // Frame output.
    std::atomic<bool> wideValid{false};
    std::atomic<std::uint32_t> bufferMode{0};

    // Exposure.
    std::atomic<bool> exposing{false};
    // Set while a worker runs (from before it starts until it has let go of
    // the device), so that closing can wait for it.
    std::atomic<bool> workerActive{false};
    // Asks a running worker to stop its reads and end without a frame.
    std::atomic<bool> abortRequested{false};
    std::uint8_t *userDestination = nullptr;
    std::atomic<void *> frameSemaphore{nullptr};
    bool slotsReady = false; // the backend's read slots have been created

    std::atomic<std::uint32_t> identificationWord{0};
};

DriverState &driverState();

// The fixed frame buffers of the library, valid for its whole life.
std::uint8_t *rawBuffer();
std::uint16_t *wideBuffer();

// The geometry of the last block sent, all four values from the same block.
FrameGeometry frameGeometry();

inline bool deviceOpen() { return driverState().deviceHandle.load() != INVALID_OS_HANDLE; }

} // namespace korvelux

// camera_model.h: the camera's USB controller and firmware, independent of any transport.
#pragma once

#include "sim/block_decoder.h"
#include "usb/usb_host.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace korvelux::sim {

// What the camera firmware was last told about guiding.
struct GuideState {
    std::uint16_t direction = 0;
    std::int32_t xDuration = 0; // as sent: milliseconds times ten, or -1
    std::int32_t yDuration = 0;
    unsigned stopsX = 0, stopsY = 0; // stop requests seen per axis
};

// The camera as the bus sees it. Thread-safe: every member function locks.
class CameraModel {
public:
    // A new camera on the bus: bare controller or running firmware. Clears
    // faults, counters and the last block.
    void reset(bool firmwareRunning);

    // On the bus and enumerable.
    bool present() const;
    bool firmwareRunning() const;
    // Changes every time a device appears on the bus; handles of an earlier
    // generation are stale.
    std::uint32_t generation() const;
    // The device drops off the bus (unplugged); it is back with the next reset.
    void leaveBus();

    // One control transfer as the device answers it. False: stalled, or the
    // device is not on the bus.
    bool control(const SetupPacket &setup, std::uint8_t *buffer, std::uint32_t &transferred);

    std::optional<std::array<std::uint8_t, 64>> lastBlock() const;
    std::optional<SensorReadout> readout() const;
    unsigned requestCount(unsigned request) const;
    std::uint16_t highVolume() const;
    GuideState guide() const;
    // Request codes in the order received since reset.
    std::vector<std::uint8_t> requestLog() const;

    // The host's time-out for bulk reads, as last set.
    void setPipeTimeout(std::uint32_t milliseconds);
    std::uint32_t pipeTimeout() const;

private:
    bool answer(const SetupPacket &setup, std::uint8_t *buffer, std::uint32_t &transferred);
    void fillDescriptor(std::uint8_t *buffer, std::uint32_t &transferred) const;

    mutable std::mutex mutex_;
    bool present_ = true;
    bool running_ = true;
    std::uint32_t generation_ = 1;
    std::map<unsigned, unsigned> requestCounts_;
    std::vector<std::uint8_t> requestLog_;
    std::uint32_t pipeTimeoutMs_ = 0;
    std::optional<std::array<std::uint8_t, 64>> lastBlock_;
    std::uint16_t highVolume_ = 0;
    GuideState guide_;
};

CameraModel &camera();

} // namespace korvelux::sim

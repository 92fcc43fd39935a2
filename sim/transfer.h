// transfer.h: the transfers the simulated camera speaks: a control request and how a bulk read ended.
#pragma once

#include <cstdint>

namespace korvelux::sim {

// A control request as the device sees it on the bus, fields in host order.
struct ControlSetup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

// How a read of the bulk IN pipe ended, as the device and its bus saw it.
enum class BulkReadStatus : std::uint8_t {
    Pending,   // still waiting for data
    Completed, // data or a short packet ended it
    TimedOut,  // the pipe time-out ended it
    Cancelled, // an abort of the pipe, or the release of its handle, ended it
    NoDevice,  // the device left the bus
    Failed,    // the transfer failed on a present device
};

struct BulkReadResult {
    BulkReadStatus status = BulkReadStatus::Pending;
    std::uint32_t bytes = 0; // bytes the read received, also when it ended early
};

} // namespace korvelux::sim

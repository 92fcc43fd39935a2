// faults.cpp: the table of switchable faults.
#include "sim/faults.h"

#include "sim/unplug.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <mutex>

namespace korvelux::sim {

namespace {
constexpr std::array KNOWN_FAULTS{
    fault::CONTROL_FAIL,
    fault::FAIL_REQUEST,
    fault::FIRMWARE_VERSION,
    fault::NO_VERSION_ANSWER,
    fault::TEST_PATTERN,
    fault::RED_STAR,
    // Frames and the bulk pipe.
    fault::UNPLUG,
    fault::UNPLUG_AFTER_BYTES,
    fault::REPLUG,
    fault::REPLUG_AT_FRAME,
    fault::SHORT_FRAME,
    fault::LONG_FRAME,
    fault::STALL_READS,
    fault::FAIL_READS,
    fault::SLOW_STREAM,
};
// Enumeration, opening and the firmware load.
constexpr std::array CONNECTION_FAULTS{
    fault::NO_CAMERA,          fault::REFUSE_OPEN,    fault::REFUSE_INTERFACE,
    fault::DEVICE_PATH_LENGTH, fault::NO_REENUMERATE, fault::FIRMWARE_WONT_START,
};

template <std::size_t N> bool listed(const std::array<const char *, N> &names, const std::string &name) {
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return name == n; });
}

std::mutex faultMutex;
// Looked up by C string without making a std::string: the stream asks on
// every read, and a frame loop must not allocate per frame.
using FaultTable = std::map<std::string, long, std::less<>>;
FaultTable &faults() {
    static FaultTable table;
    return table;
}
} // namespace

bool setFault(const std::string &name, long value) {
    if (!listed(KNOWN_FAULTS, name) && !listed(CONNECTION_FAULTS, name)) return false;
    {
        std::lock_guard lock(faultMutex);
        faults()[name] = value;
    }
    // Some faults are events rather than states; they act outside the lock,
    // since the camera reads faults under its own.
    if (name == fault::UNPLUG && value != 0) unplugCamera();
    if (name == fault::REPLUG && value > 0) replugCamera(static_cast<double>(value));
    return true;
}

long faultValue(const char *name, long fallback) {
    std::lock_guard lock(faultMutex);
    const auto it = faults().find(name);
    return it == faults().end() ? fallback : it->second;
}

void clearFaults() {
    std::lock_guard lock(faultMutex);
    faults().clear();
}

} // namespace korvelux::sim

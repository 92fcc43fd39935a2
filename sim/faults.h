// faults.h: the faults a test can switch on in the simulated camera.
#pragma once

#include <string>

namespace korvelux::sim {

// Fault names, as ksim_set_fault takes them. A value of 0 switches a fault off.
namespace fault {
inline constexpr const char *CONTROL_FAIL = "control_fail";           // every control request stalls
inline constexpr const char *FAIL_REQUEST = "fail_request";           // requests with this code stall (-1: none)
inline constexpr const char *FIRMWARE_VERSION = "firmware_version";   // query 99 answers this value
inline constexpr const char *NO_VERSION_ANSWER = "no_version_answer"; // query 99 stalls
inline constexpr const char *TEST_PATTERN = "test_pattern";           // frames carry the test pattern
inline constexpr const char *RED_STAR = "red_star";                   // the scene is one red star
// Connection: enumeration, opening and the firmware load.
inline constexpr const char *NO_CAMERA = "no_camera";                     // nothing on the bus while set
inline constexpr const char *REFUSE_OPEN = "refuse_open";                 // opening the device path fails
inline constexpr const char *REFUSE_INTERFACE = "refuse_interface";       // the USB interface cannot be obtained
inline constexpr const char *DEVICE_PATH_LENGTH = "device_path_length";   // the device path has this many characters
inline constexpr const char *NO_REENUMERATE = "no_reenumerate";           // after a good load it never comes back
inline constexpr const char *FIRMWARE_WONT_START = "firmware_wont_start"; // a good load leaves it bare

// Frames and the bulk pipe.
inline constexpr const char *UNPLUG = "unplug";                         // the device leaves the bus now
inline constexpr const char *UNPLUG_AFTER_BYTES = "unplug_after_bytes"; // ... once a frame has streamed N bytes
inline constexpr const char *REPLUG = "replug";                         // leaves the bus now, back bare N ms later
inline constexpr const char *REPLUG_AT_FRAME = "replug_at_frame"; // ... as frame N (from 1) starts, back 3 s later
inline constexpr const char *SHORT_FRAME = "short_frame";         // frames stream N bytes fewer
inline constexpr const char *LONG_FRAME = "long_frame";           // frames stream N bytes more
inline constexpr const char *STALL_READS = "stall_reads";         // reads never end, pipe time-out ignored
inline constexpr const char *FAIL_READS = "fail_reads";           // reads end at once, failed (a halted endpoint)
inline constexpr const char *SLOW_STREAM = "slow_stream";         // the stream runs N times slower
} // namespace fault

// Sets a known fault; false for an unknown name.
bool setFault(const std::string &name, long value);
// The value of a fault, or fallback when it was not set since the last reset.
long faultValue(const char *name, long fallback = 0);
void clearFaults();

} // namespace korvelux::sim

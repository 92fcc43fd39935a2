// faults.h: the faults a test can switch on in the simulated camera.
#pragma once

#include <string>

namespace korvelux::sim {

// Fault names, as ksim_set_fault takes them. A value of 0 switches a fault off.
namespace fault {
inline constexpr const char *CONTROL_FAIL = "control_fail";         // every control request stalls
inline constexpr const char *FAIL_REQUEST = "fail_request";         // requests with this code stall (-1: none)
inline constexpr const char *FIRMWARE_VERSION = "firmware_version"; // query 99 answers this value
inline constexpr const char *NO_VERSION_ANSWER = "no_version_answer"; // query 99 stalls
inline constexpr const char *TEST_PATTERN = "test_pattern";         // frames carry the test pattern
} // namespace fault

// Sets a known fault; false for an unknown name.
bool setFault(const std::string &name, long value);
// The value of a fault, or fallback when it was not set since the last reset.
long faultValue(const char *name, long fallback = 0);
void clearFaults();

} // namespace korvelux::sim

// process_usage.h: the soak's view of its own process: resident memory and open descriptors.
#pragma once

#include <cstddef>

namespace korvelux::soak {

// Resident set size in KiB, from /proc/self/status; 0 if it cannot be read.
std::size_t residentKiB();
// Open file descriptors, from /proc/self/fd.
std::size_t openDescriptors();

} // namespace korvelux::soak

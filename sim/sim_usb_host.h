// sim_usb_host.h: what the simulated platform records of the driver's use of it.
#pragma once

#include <cstdint>
#include <vector>

namespace korvelux::sim {

// Every delay the driver asked for, in order, in milliseconds.
std::vector<std::uint32_t> driverSleeps();
void clearDriverSleeps();

} // namespace korvelux::sim

// sim_platform.h: the simulated camera's clock and delays for the driver, and its record of the delays.
#pragma once

#include <cstdint>
#include <vector>

namespace korvelux::sim {

// Every delay the driver asked for, in order, in milliseconds.
std::vector<std::uint32_t> driverSleeps();
void clearDriverSleeps();

} // namespace korvelux::sim

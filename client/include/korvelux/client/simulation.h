// simulation.h: the simulated camera's options as every front end takes them, applied in one place.
#pragma once

#include "korvelux/client/library.h"

#include <string>
#include <utility>
#include <vector>

namespace korvelux::client {

struct SimulationOptions {
    double timeScale = 1.0;
    std::vector<std::pair<std::string, long>> faults; // applied in this order
};

// Sets the time scale and the faults on the simulated camera. Throws Error(NoSimulator) for the real library,
// Error(InvalidSetting) for a time scale out of range and Error(UnknownFault) for a fault it does not know.
void applySimulation(Library &library, const SimulationOptions &options);

// "name=value" as a fault option is written (value decimal, or hex with 0x); empty name when it cannot be read.
std::pair<std::string, long> parseFault(const std::string &text);

} // namespace korvelux::client

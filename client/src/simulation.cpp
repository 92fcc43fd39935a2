// simulation.cpp: the simulated camera's time scale and faults, set from the options every front end takes.
#include "korvelux/client/simulation.h"

#include "korvelux/client/error.h"

#include <cerrno>
#include <cstdlib>

namespace korvelux::client {

void applySimulation(Library &library, const SimulationOptions &options) {
    SimulatedCamera *sim = library.simulator();
    if (sim == nullptr)
        throw Error(ErrorKind::NoSimulator,
                    "simulation options need the simulated camera's library, not " + library.path());
    // Each message names the setting it refuses.
    sim->setTimeScale(options.timeScale);
    for (const auto &[name, value] : options.faults)
        sim->setFault(name, value);
}

std::pair<std::string, long> parseFault(const std::string &text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return {};
    const std::string value = text.substr(eq + 1);
    char *end = nullptr;
    errno = 0;
    const long parsed = std::strtol(value.c_str(), &end, 0);
    if (errno != 0 || end == value.c_str() || *end != '\0') return {};
    return {text.substr(0, eq), parsed};
}

} // namespace korvelux::client

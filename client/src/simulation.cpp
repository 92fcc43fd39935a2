// simulation.cpp: the simulated camera's time scale and faults, set from the options every front end takes.
#include "korvelux/client/simulation.h"

#include "korvelux/client/error.h"
#include "korvelux/sim.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace korvelux::client {

// Applies the options to the simulated camera and derives from the same options the optics they
// describe. The time scale goes first, then the faults, then the rig, reset beforehand so that an
// earlier call's settings do not linger; one rig setting is enough to switch it on. A refused
// value throws midway, and what was set before it stays. The parsers turn name=value text into
// pairs and report bad text by an empty name.
void applySimulation(Library &library, const SimulationOptions &options) {
    SimulatedCamera *sim = library.simulator();
    if (sim == nullptr)
        throw Error(ErrorKind::NoSimulator,
                    "simulation options need the simulated camera's library, not " + library.path());
    // Each message names the setting it refuses.
    sim->setTimeScale(options.timeScale);
    for (const auto &[name, value] : options.faults)
        sim->setFault(name, value);
    sim->resetRig();
    if (!options.rig && options.rigSettings.empty()) return;
    sim->setRig("on", 1);
    for (const auto &[name, value] : options.rigSettings)
        sim->setRig(name, value);
}

double simulatedPixelSizeUm() { return KSIM_PIXEL_SIZE_UM; }

std::optional<RigOptics> rigOptics(const SimulationOptions &options) {
    // The same test as in applySimulation: keep the two alike, or optics are reported for a rig
    // that is off.
    if (!options.rig && options.rigSettings.empty()) return std::nullopt;
    RigOptics o;
    o.pixelSizeUm = simulatedPixelSizeUm();
    // Of repeated names the last one wins.
    for (const auto &[name, value] : options.rigSettings) {
        if (name == "focal_length") o.focalLengthMm = value;
        // A negative value means no pointing, and clears one given earlier.
        if (name == "pointing_ra") o.ra = value >= 0 ? std::optional(value) : std::nullopt;
        if (name == "pointing_dec") o.dec = value;
    }
    // Waits for the loop's end, since pointing_dec may come before pointing_ra.
    if (!o.ra) o.dec.reset();
    return o;
}

std::optional<std::string> problemWithTimeScale(double factor) {
    if (std::isfinite(factor) && factor >= SLOWEST_TIME_SCALE && factor <= FASTEST_TIME_SCALE) return std::nullopt;
    std::ostringstream message;
    message << "the simulated camera's time scale must lie between " << SLOWEST_TIME_SCALE << " and "
            << FASTEST_TIME_SCALE << " times real time, not " << factor;
    return message.str();
}

std::pair<std::string, double> parseRigSetting(const std::string &text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return {};
    const std::string value = text.substr(eq + 1);
    char *end = nullptr;
    errno = 0;
    const double parsed = std::strtod(value.c_str(), &end);
    // Trailing text such as 12mm is refused, and so are inf and nan, which strtod accepts.
    if (errno != 0 || end == value.c_str() || *end != '\0' || !std::isfinite(parsed)) return {};
    return {text.substr(0, eq), parsed};
}

std::pair<std::string, long> parseFault(const std::string &text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return {};
    const std::string value = text.substr(eq + 1);
    char *end = nullptr;
    errno = 0;
    // Base 0 follows the prefix: 0x10 gives 16 and 010 gives 8.
    const long parsed = std::strtol(value.c_str(), &end, 0);
    if (errno != 0 || end == value.c_str() || *end != '\0') return {};
    return {text.substr(0, eq), parsed};
}

} // namespace korvelux::client

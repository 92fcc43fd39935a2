// simulation.h: the simulated camera's options as every front end takes them, applied in one place.
#pragma once

#include "korvelux/client/library.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvelux::client {

// The simulated camera's time scale lies within these, times real time.
inline constexpr double SLOWEST_TIME_SCALE = 0.01;
inline constexpr double FASTEST_TIME_SCALE = 10000.0;

// The simulated sensor's pixel pitch, in micrometres.
double simulatedPixelSizeUm();

// What a frame's FITS header says of the simulated rig's telescope: focal length, pixel pitch and pointing.
struct RigOptics {
    double focalLengthMm = 400;
    double pixelSizeUm = 3.2;
    std::optional<double> ra, dec; // degrees J2000
};

struct SimulationOptions {
    double timeScale = 1.0;
    std::vector<std::pair<std::string, long>> faults; // applied in this order
    // The rig the camera sits in (mount, seeing, sensor defects, the sky at a pointing): off, for a still and clean
    // field, unless asked for; any rig setting asks for it. Settings by the names ksim_set_rig takes, in order.
    bool rig = false;
    std::vector<std::pair<std::string, double>> rigSettings;
    // The star catalogue (an astrometry.net index file) the rig draws at its pointing; read by the front end's
    // catalogue layer (korvelux/catalogue), not here. None: the one found installed, if any.
    std::optional<std::string> catalogue;
};

// The rig's optics as the options set them; nothing when the rig is off.
std::optional<RigOptics> rigOptics(const SimulationOptions &options);

// Why a time scale cannot be used (not finite, or outside SLOWEST_TIME_SCALE..FASTEST_TIME_SCALE); nothing if it can.
std::optional<std::string> problemWithTimeScale(double factor);

// Sets the time scale, the faults and the rig on the simulated camera. The rig starts from its defaults each time.
// Throws Error(NoSimulator) for the real library, Error(InvalidSetting) for a time scale out of range or a rig
// setting it does not know or cannot take, and Error(UnknownFault) for a fault it does not know.
void applySimulation(Library &library, const SimulationOptions &options);

// "name=value" as a fault option is written (value decimal, or hex with 0x); empty name when it cannot be read.
std::pair<std::string, long> parseFault(const std::string &text);
// "name=value" as a rig setting is written (value a finite number); empty name when it cannot be read.
std::pair<std::string, double> parseRigSetting(const std::string &text);

} // namespace korvelux::client

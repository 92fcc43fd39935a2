// sky_projection.h: catalogue stars projected onto the sensor at the rig's pointing and image scale.
#pragma once

#include "sim/rig.h"
#include "sim/rig_frame.h"

#include <memory>
#include <vector>

namespace korvelux::sim {

// A star of the sky: J2000 right ascension and declination in degrees, V magnitude.
struct SkyStar {
    double ra, dec, magnitude;
};

// The stars on or near the sensor when the telescope points at the rig's pointing (gnomonic projection about the
// sensor's centre, north towards +Y, east towards -X), each V = 10 star giving 1,000 electrons per second.
std::shared_ptr<const std::vector<Star>> projectSky(const std::vector<SkyStar> &sky, const RigSettings &rig);

} // namespace korvelux::sim

// sky_projection.cpp: the tangent-plane projection of catalogue stars onto the sensor.
#include "sim/sky_projection.h"

#include "wire/wire_format.h"

#include <cmath>

namespace korvelux::sim {

namespace {
constexpr double RADIANS_PER_DEGREE = 3.14159265358979323846 / 180.0;
constexpr double ARCSEC_PER_RADIAN = 206264.80624709636;
constexpr double TENTH_MAGNITUDE_FLUX = 1000.0; // electrons per second of a V = 10 star
constexpr double MARGIN = 20.0;                 // pixels beyond the sensor a star's light still reaches
} // namespace

std::shared_ptr<const std::vector<Star>> projectSky(const std::vector<SkyStar> &sky, const RigSettings &rig) {
    auto stars = std::make_shared<std::vector<Star>>();
    const double columns = wire::SENSOR_COLUMNS, rows = wire::SENSOR_ROWS;
    const double ra0 = rig.pointingRa * RADIANS_PER_DEGREE, dec0 = rig.pointingDec * RADIANS_PER_DEGREE;
    const double scale = rig.arcsecPerPixel();
    for (const SkyStar &s : sky) {
        const double ra = s.ra * RADIANS_PER_DEGREE, dec = s.dec * RADIANS_PER_DEGREE;
        const double cosC = std::sin(dec0) * std::sin(dec) + std::cos(dec0) * std::cos(dec) * std::cos(ra - ra0);
        if (cosC <= 0.0) continue; // the far side of the sky
        const double xi = std::cos(dec) * std::sin(ra - ra0) / cosC;
        const double eta =
            (std::cos(dec0) * std::sin(dec) - std::sin(dec0) * std::cos(dec) * std::cos(ra - ra0)) / cosC;
        const double x = columns / 2 - xi * ARCSEC_PER_RADIAN / scale;
        const double y = rows / 2 + eta * ARCSEC_PER_RADIAN / scale;
        if (x < -MARGIN || y < -MARGIN || x > columns + MARGIN || y > rows + MARGIN) continue;
        stars->push_back({x, y, TENTH_MAGNITUDE_FLUX * std::pow(10.0, -0.4 * (s.magnitude - 10.0))});
    }
    return stars;
}

} // namespace korvelux::sim

// rig_frame.h: one frame of the simulated rig: the stars drawn through the exposure's seeing and tracking, and the
// sensor's light, dark current, hot pixels and noise read out of them.
#pragma once

#include "sim/block_decoder.h"
#include "sim/rig.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace korvelux::sim {

// A star of the scene: where it stands on the sensor before any motion, in sensor pixels, and its light in ADU
// per second at unit gain (electrons per second).
struct Star {
    double x, y, flux;
};

// One weighted position of the field during the exposure, relative to where it started.
struct PathCell {
    double x, y, weight;
};

// What one exposure saw, taken from the rig when the exposure ended.
struct RigExposure {
    RigSettings rig;
    std::uint64_t seed = 0;     // of the noise
    std::vector<PathCell> path; // where tracking, guiding and seeing put the field, weights summing to 1
    double sigma = 1.0;         // the blur of a star in focus, pixels
    double defocus = 0.0;       // the disc a star spreads into, pixels of radius
    double transmission = 1.0;  // of the sky above, averaged over the exposure (clouds)
    std::shared_ptr<const std::vector<Star>> stars;
};

// The stars of one frame drawn over the part of the sensor its window reads, ready to be read out.
class RigFrame {
  public:
    RigFrame(const RigExposure &exposure, const SensorReadout &readout, std::uint64_t lines);
    // The image bytes [first, end) of a streamed line.
    void renderLine(const SensorReadout &readout, std::uint64_t frameIndex, std::uint64_t line, std::uint32_t first,
                    std::uint32_t end, std::uint8_t *out) const;

  private:
    void drawStars(const RigExposure &exposure);
    // Electrons per second a site collects: its light, dark current and hot charge.
    float siteRate(std::int64_t sensorX, std::int64_t sensorY) const;

    RigSettings rig_;
    std::uint64_t seed_;
    double transmission_;
    float skyOutside_; // the rate of a site past the map (a long frame's extra lines)
    std::int64_t mapX_, mapY_, mapWidth_, mapHeight_;
    std::vector<float> map_; // electrons per second of each site the window reads
};

// Quantises a path of equally spaced samples into weighted cells a quarter pixel wide.
std::vector<PathCell> pathCells(const std::vector<PathCell> &samples);

// Whether a sensor site is hot, and its dark rate if so (electrons per second), for hot sites per million.
double hotSiteRate(std::int64_t sensorX, std::int64_t sensorY, double perMillion);
// The same for every site of the sensor, row after row.
std::shared_ptr<const std::vector<float>> hotSiteRates(double perMillion);

// The read noise in ADU at a gain factor: a fixed noise in electrons, amplified, over the converter's own.
double readNoiseAdu(double gain);

} // namespace korvelux::sim

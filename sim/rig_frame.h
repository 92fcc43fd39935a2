// rig_frame.h: one frame of the simulated rig: the stars drawn through the exposure's seeing and tracking, and the
// sensor's light, dark current, hot pixels and noise read out of them.
#pragma once

#include "sim/block_decoder.h"
#include "sim/rig.h"
#include "sim/star_profile.h"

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

// The stars of one frame drawn over the part of the sensor its window reads, then read out. The map is drawn in
// bands as the lines that need it are read, so its cost is spread over the frame's streaming, as the sensor's
// readout is, instead of delaying its first byte. A frame is read by one thread at a time (the stream's lock).
class RigFrame {
  public:
    RigFrame(const RigExposure &exposure, const SensorReadout &readout, std::uint64_t lines);
    // The image bytes [first, end) of a streamed line.
    void renderLine(const SensorReadout &readout, std::uint64_t frameIndex, std::uint64_t line, std::uint32_t first,
                    std::uint32_t end, std::uint8_t *out) const;

  private:
    // One star at one place of the field's path, with the first map row it lights.
    struct Spot {
        std::int64_t top;
        double x, y, flux;
    };
    // Draws the map up to (not including) map row `rows`: zeroed, every spot reaching them drawn, then each row's
    // own light and charge folded in.
    void drawRows(std::int64_t rows) const;
    // Electrons per second a site collects: its light, dark current and hot charge.
    float siteRate(std::int64_t sensorX, std::int64_t sensorY) const;

    RigSettings rig_;
    std::uint64_t seed_;
    double transmission_;
    float skyOutside_; // the rate of a site past the map (a long frame's extra lines)
    std::int64_t mapX_, mapY_, mapWidth_, mapHeight_;
    StarProfile profile_;
    std::shared_ptr<const std::vector<float>> hot_; // the sensor's hot-site rates; null without hot sites
    // The planet scene, drawn whole (it is one object, blurred as one): its box in map sites and its light.
    void drawPlanet(const RigExposure &exposure);
    std::int64_t planetX_ = 0, planetY_ = 0, planetWidth_ = 0, planetHeight_ = 0;
    std::vector<float> planet_;
    std::vector<Spot> spots_;              // by first row
    mutable std::unique_ptr<float[]> map_; // electrons per second of each site the window reads
    mutable std::size_t spotsDrawn_ = 0;
    mutable std::int64_t rowsZeroed_ = 0, rowsDone_ = 0;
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

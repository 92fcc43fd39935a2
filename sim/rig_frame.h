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
// bands of lines (prepareLines), each band into map rows of its own, so that bands can be drawn on several threads
// at once and ahead of the stream; a line is read out (renderLine) once its band is drawn.
class RigFrame {
  public:
    RigFrame(const RigExposure &exposure, const SensorReadout &readout, std::uint64_t lines);
    // Draws the map rows the streamed lines [fromLine, toLine) read: zeroed, every spot reaching them, then each
    // row's own light and charge. Bands that start on an even line read rows no other band reads, so different
    // bands may be drawn at the same time; each line's band is drawn once, before the line is read out.
    void prepareLines(std::uint64_t fromLine, std::uint64_t toLine) const;
    // The image bytes [first, end) of a streamed line whose band was drawn.
    void renderLine(const SensorReadout &readout, std::uint64_t frameIndex, std::uint64_t line, std::uint32_t first,
                    std::uint32_t end, std::uint8_t *out) const;

  private:
    // One star at one place of the field's path, with the first map row it lights.
    struct Spot {
        std::int64_t top;
        double x, y, flux;
    };
    // Draws map rows [from, to).
    void drawRows(std::int64_t from, std::int64_t to) const;
    // The first map row a streamed line reads (the rows it reads are this one and, binned, the one two below).
    std::int64_t firstMapRow(std::uint64_t line) const;
    // Electrons per second a site collects: its light, dark current and hot charge.
    float siteRate(std::int64_t sensorX, std::int64_t sensorY) const;

    RigSettings rig_;
    std::uint64_t seed_;
    double transmission_;
    float skyOutside_; // the rate of a site past the map (a long frame's extra lines)
    std::int64_t mapX_, mapY_, mapWidth_, mapHeight_;
    bool binned_;
    StarProfile profile_;
    std::shared_ptr<const std::vector<float>> hot_; // the sensor's hot-site rates; null without hot sites
    // The planet scene, drawn whole (it is one object, blurred as one): its box in map sites and its light.
    void drawPlanet(const RigExposure &exposure);
    std::int64_t planetX_ = 0, planetY_ = 0, planetWidth_ = 0, planetHeight_ = 0;
    std::vector<float> planet_;
    std::vector<Spot> spots_;              // by first row
    mutable std::unique_ptr<float[]> map_; // electrons per second of each site the window reads, drawn by bands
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

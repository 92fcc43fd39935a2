// settling.h: when guiding is steady again after a start or a dither, and where a dither moves the lock position.
#pragma once

#include "calibration.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace korvelux::guider {

// The star must stay within pixels of the lock position for time seconds; after timeout seconds settling fails.
struct SettleSettings {
    double pixels = 1.5;
    double time = 10;
    double timeout = 60;
};

// Settling, fed with each frame's distance from the lock position (or a frame with no star) and camera time.
class Settling {
  public:
    enum class Outcome { Settling, Settled, TimedOut };
    Settling(const SettleSettings &settings, double startSeconds) : settings_(settings), start_(startSeconds) {}
    Outcome update(double nowSeconds, std::optional<double> distance);
    // Seconds the star has been in range so far.
    double inRangeFor() const { return inRange_ ? now_ - *inRange_ : 0.0; }
    unsigned frames() const { return frames_; }
    unsigned dropped() const { return dropped_; }
    const SettleSettings &settings() const { return settings_; }

  private:
    SettleSettings settings_;
    double start_, now_ = 0;
    std::optional<double> inRange_; // when the star came in range
    unsigned frames_ = 0, dropped_ = 0;
};

// A dither's shift of the lock position: a random amount up to amount pixels along each axis (RA only when asked),
// turned into image pixels by the calibration's axes. Seeded, so a test can repeat it.
class Ditherer {
  public:
    explicit Ditherer(std::uint32_t seed = std::random_device{}()) : random_(seed) {}
    Point offset(double amount, bool raOnly, const Calibration &calibration);

  private:
    std::mt19937 random_;
};

} // namespace korvelux::guider

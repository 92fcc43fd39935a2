// field_motion.h: where guide pulses move the simulated star field, as a function of camera time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

namespace korvelux::sim {

// Where the field stands on the sensor, in sensor pixels, relative to where it
// stood when the camera came on the bus.
struct FieldOffset {
    double x = 0.0;
    double y = 0.0;
};

// The field moves at this rate while a guide pulse runs, as a mount driven at
// its guide rate moves the sky.
inline constexpr double GUIDE_PIXELS_PER_MS = 0.005;

// The most positions a frame's exposure is sampled at, and the spacing aimed
// for between them: a star that moves during the exposure leaves a trail
// drawn as this many copies at most, a quarter pixel apart.
inline constexpr unsigned MAX_PATH_SAMPLES = 256;
inline constexpr double PATH_SAMPLE_SPACING = 0.25;

// The positions of the field during one exposure, at equal steps of time:
// one position when the field stood still.
struct FieldPath {
    std::array<FieldOffset, MAX_PATH_SAMPLES> samples{};
    unsigned count = 1;
};

// The field's motion under guide pulses. A pulse starts when the camera
// receives it and moves its axis at the guide rate for its duration; a new
// pulse on an axis ends the one running there, and a stop request ends it
// where it stands. Times are camera milliseconds and never go back.
class FieldMotion {
  public:
    // A guide request received at nowMs: the direction bits (bit0 +X, bit1 -X,
    // bit2 +Y, bit3 -Y; opposite bits cancel) and each axis's duration in
    // tenths of a millisecond. A negative duration leaves its axis alone.
    void pulse(double nowMs, std::uint16_t direction, std::int32_t xDuration, std::int32_t yDuration);
    // Ends the pulses running on the axes named.
    void stop(double nowMs, bool x, bool y);
    // The speed a pulse moves each axis at, in pixels per millisecond (GUIDE_PIXELS_PER_MS unless a rig sets it),
    // and the backlash of the Y (declination) drive: a pulse that reverses it spends its first backlashMs taking
    // up the slack before the field moves. Takes effect from the next pulse.
    void setRates(double xPixelsPerMs, double yPixelsPerMs, double yBacklashMs);
    FieldOffset at(double ms) const;
    // The field's positions during [fromMs, toMs].
    FieldPath path(double fromMs, double toMs) const;
    // Back to where the field started, nothing running.
    void reset();

  private:
    // One axis: the moves of the pulses received, each a stretch of constant speed.
    class Axis {
      public:
        void start(double nowMs, double pixelsPerMs, double durationMs, double backlashMs = 0.0);
        void stop(double nowMs);
        double at(double ms) const;
        // Pixels moved during [fromMs, toMs].
        double travel(double fromMs, double toMs) const;

      private:
        struct Move {
            double fromMs, toMs, pixelsPerMs;
            double slackMs; // of the pulse's start taken up by backlash, before fromMs
        };
        // Moves older than the last this many are folded into the base; a
        // frame's exposure never spans that many pulses.
        static constexpr std::size_t KEPT_MOVES = 4096;
        double base_ = 0.0; // position before the first move kept
        std::deque<Move> moves_;
        int lastSign_ = 0;       // the way the drive last moved: +1, -1, or 0 before any move
        double slackLeftMs_ = 0; // backlash still to take up before the drive moves the field again
    };
    Axis x_, y_;
    double xRate_ = GUIDE_PIXELS_PER_MS, yRate_ = GUIDE_PIXELS_PER_MS, yBacklashMs_ = 0.0;
};

} // namespace korvelux::sim

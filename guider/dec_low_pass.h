// dec_low_pass.h: a Dec filter that averages the recent offsets, each taken as it stands after the corrections sent
// since, and a minimum move tied to the seeing's measured jitter: Dec's drift is slow, so an average of several
// frames shows it while one frame mostly shows the seeing, which a guider cannot take out.
#pragma once

#include <deque>
#include <optional>

namespace korvelux::guider {

struct LowPassSettings {
    unsigned frames = 8;      // the average's window; at least 1
    double noiseFactor = 2.5; // a move needs the average beyond this many of its own standard deviations
};

class DecLowPass {
  public:
    // Adds this frame's offset (pixels along Dec) and returns the average over the window.
    double add(double offset, const LowPassSettings &settings);
    // The least average worth a move: noiseFactor standard deviations of the average, from the jitter measured so
    // far; 0 before two frames.
    double minMove(const LowPassSettings &settings) const;
    // A move of pixels was sent: every offset kept is that much smaller now.
    void sent(double pixels) { shift(pixels); }
    // The lock moved by pixels along Dec: the same for the offsets kept.
    void lockMoved(double pixels) { shift(pixels); }
    void reset();
    // The jitter of one frame's offset, pixels, standard deviation; 0 before two frames.
    double noise() const;
    // Frames added since the start or the last reset.
    unsigned framesSeen() const { return seen_; }

  private:
    void shift(double pixels);
    std::deque<double> offsets_;
    std::optional<double> held_; // a frame far from the average, kept aside until the next shows it was a step
    double variance_ = 0;        // of one frame's jitter, from the differences between frames
    unsigned differences_ = 0;
    unsigned seen_ = 0;
};

} // namespace korvelux::guider

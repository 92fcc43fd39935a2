// ra_kalman.h: an RA algorithm that models the mount's own motion (the measured offsets plus the corrections already
// sent) as a position moving with a rate and an acceleration that wander slowly, filtered frame by frame with a
// Kalman filter. Each frame sends the motion the model predicts until the next frame plus a part of the filtered
// offset. The filter weighs each frame by the noise measured on the frames themselves (the seeing's jitter and the
// centroids'), so it starts by following the frames closely while it knows little of the rate, and settles on the
// periodic error's smooth path once it does, sending back little of the seeing.
#pragma once

#include <array>
#include <deque>

namespace korvelux::guider {

struct KalmanSettings {
    // How fast the mount's acceleration may change: the spectral density of its jerk, pixels^2 / s^5. A worm's
    // error of some arc-seconds over minutes stays well under it; larger follows faster and sends more seeing back.
    double jerkNoise = 1e-7;
    double aggression = 0.4; // the part of the filtered offset corrected besides the predicted motion
};

class RaKalman {
  public:
    // The move, in pixels along RA, for this frame's offset, measured at seconds (any steady clock's seconds).
    double move(double offset, double seconds, const KalmanSettings &settings);
    // The move actually sent (the pulse as rounded and limited), in the same pixels.
    void sent(double pixels) { sent_ += pixels; }
    // The lock moved by pixels along RA: the mount's motion measured from the new lock is that much smaller.
    void lockMoved(double pixels);
    void reset();
    // The filtered rate, pixels per second; 0 before the second frame.
    double rate() const { return started_ ? x_[1] : 0; }
    // One frame's measured noise, pixels, standard deviation.
    double noise() const;

  private:
    using Vector = std::array<double, 3>;
    using Matrix = std::array<Vector, 3>;
    bool started_ = false;
    Vector x_{}; // position, rate, acceleration of the mount's own motion
    Matrix p_{}; // their covariance
    double t_ = 0, sent_ = 0;
    bool whole_ = false;           // the lock moved: the next offset is corrected whole
    std::deque<double> positions_; // the last three measured, for the noise
    std::deque<double> intervals_; // between the last frames, seconds
    double variance_ = 0;          // one frame's noise, from second differences
    unsigned differences_ = 0;
};

} // namespace korvelux::guider

// ra_trend.h: an RA algorithm that follows the error's rate. The mount's own motion (the measured offsets plus the
// corrections already sent) is fitted with a least-squares line over the recent frames, and each frame sends the
// motion the line predicts until the next frame plus a part of the present offset. A periodic error's rate is then
// corrected as it happens instead of being trailed, and the part of the offset corrected can stay small, so the
// seeing's jitter is little chased.
#pragma once

#include <deque>

namespace korvelux::guider {

struct TrendSettings {
    unsigned frames = 12;    // the fit's window; at least 3
    double aggression = 0.4; // the part of the present offset corrected besides the predicted motion
};

class RaTrend {
  public:
    // The move, in pixels along RA, for this frame's offset, measured at seconds (any steady clock's seconds).
    // offsetMinMove: the offset's part is left out below it, or below twice the fit's scatter where that is less
    // (the prediction is always sent); an offset of several scatters is a step, corrected whole.
    double move(double offset, double seconds, const TrendSettings &settings, double offsetMinMove);
    // The move actually sent (the pulse as rounded and limited), in the same pixels.
    void sent(double pixels) { sent_ += pixels; }
    // The lock moved by pixels along RA: every offset measured so far is that much smaller from the new lock.
    void lockMoved(double pixels);
    void reset();
    // The fitted rate, pixels per second, over the window; 0 before there are enough frames.
    double rate() const { return rate_; }

  private:
    struct Sample {
        double seconds, position;
    };
    std::deque<Sample> samples_;
    double sent_ = 0;
    double rate_ = 0;
};

} // namespace korvelux::guider

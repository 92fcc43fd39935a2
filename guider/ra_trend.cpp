// ra_trend.cpp: the least-squares rate of the mount's own RA motion and the move that follows it.
#include "ra_trend.h"

#include <algorithm>
#include <cmath>

namespace korvelux::guider {
namespace {

// Fewer frames than this give a rate that is mostly the seeing's jitter.
constexpr std::size_t MIN_FIT_FRAMES = 4;
// An offset this many times the fit's scatter (and the minimum move) is no jitter but a step (a dither, a gust):
// corrected whole at once.
constexpr double STEP_SCATTERS = 4;
constexpr double MIN_MOVE_SCATTERS = 2;

} // namespace

double RaTrend::move(double offset, double seconds, const TrendSettings &settings, double offsetMinMove) {
    // Where the star would stand had no correction been sent: the mount's own motion from the lock.
    samples_.push_back({seconds, offset + sent_});
    const std::size_t window = std::max<std::size_t>(settings.frames, 3);
    while (samples_.size() > window)
        samples_.pop_front();
    double predicted = 0, scatter = 0;
    rate_ = 0;
    const std::size_t n = samples_.size();
    if (n >= std::min(MIN_FIT_FRAMES, window)) {
        double meanT = 0, meanP = 0;
        for (const Sample &s : samples_)
            meanT += s.seconds / n, meanP += s.position / n;
        double stt = 0, stp = 0;
        for (const Sample &s : samples_)
            stt += (s.seconds - meanT) * (s.seconds - meanT), stp += (s.seconds - meanT) * (s.position - meanP);
        const double interval = (samples_.back().seconds - samples_.front().seconds) / double(n - 1);
        if (stt > 0 && interval > 0) {
            rate_ = stp / stt;
            predicted = rate_ * interval;
            double squares = 0;
            for (const Sample &s : samples_) {
                const double r = s.position - meanP - rate_ * (s.seconds - meanT);
                squares += r * r;
            }
            scatter = std::sqrt(squares / double(n - 2));
        }
    }
    const bool step = scatter > 0 && std::fabs(offset) > STEP_SCATTERS * std::max(scatter, offsetMinMove);
    const double gain = step ? 1.0 : settings.aggression;
    // Once the fit shows how much the offsets jitter, an offset beyond twice that is corrected even below the
    // minimum move: the prediction follows the rate, so a bias left below it would stay for good.
    const double least = scatter > 0 ? std::min(offsetMinMove, MIN_MOVE_SCATTERS * scatter) : offsetMinMove;
    const double proportional = std::fabs(offset) >= least ? offset * gain : 0;
    return predicted + proportional;
}

void RaTrend::lockMoved(double pixels) {
    for (Sample &s : samples_)
        s.position -= pixels;
}

void RaTrend::reset() {
    samples_.clear();
    sent_ = 0;
    rate_ = 0;
}

} // namespace korvelux::guider

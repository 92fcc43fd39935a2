// dec_low_pass.cpp: the average of Dec's recent offsets and the seeing's jitter from their differences.
#include "dec_low_pass.h"

#include <algorithm>
#include <cmath>

namespace korvelux::guider {
namespace {

// How fast the jitter's estimate follows a change in the seeing: about the last twenty frames weigh.
constexpr double NOISE_WEIGHT = 0.05;
// A frame this many times the jitter away from the average is no jitter but a step (a dither, a move the backlash
// took): the average starts again from it rather than lagging behind.
constexpr double STEP_NOISES = 4;
// Frames of jitter measured before a step is told from it.
constexpr unsigned NOISE_FRAMES = 5;

} // namespace

double DecLowPass::add(double offset, const LowPassSettings &settings) {
    ++seen_;
    const auto average = [&] {
        double mean = 0;
        for (double o : offsets_)
            mean += o / double(offsets_.size());
        return mean;
    };
    if (!offsets_.empty() && differences_ >= NOISE_FRAMES) {
        const double mean = average();
        if (std::fabs(offset - mean) > STEP_NOISES * noise()) {
            // One frame far out may be a wrong measurement, and a correction made on it would cross the Dec gear's
            // backlash twice: it waits for the next frame. Two on the same side are a step, and the average starts
            // again from them.
            if (!held_ || (*held_ - mean) * (offset - mean) <= 0) {
                held_ = offset;
                return mean;
            }
            offsets_ = {*held_};
        }
        held_.reset();
    }
    if (!offsets_.empty()) {
        // Two frames' jitters in one difference: half its square is one frame's variance.
        const double d = offset - offsets_.back();
        const double v = d * d / 2;
        ++differences_;
        // An even mean while there are few, then a running one.
        const double w = std::max(NOISE_WEIGHT, 1.0 / differences_);
        variance_ += w * (v - variance_);
    }
    offsets_.push_back(offset);
    const std::size_t window = std::max(settings.frames, 1u);
    while (offsets_.size() > window)
        offsets_.pop_front();
    double mean = 0;
    for (double o : offsets_)
        mean += o / double(offsets_.size());
    return mean;
}

double DecLowPass::noise() const { return differences_ ? std::sqrt(variance_) : 0; }

double DecLowPass::minMove(const LowPassSettings &settings) const {
    if (offsets_.empty()) return 0;
    return settings.noiseFactor * noise() / std::sqrt(double(offsets_.size()));
}

void DecLowPass::shift(double pixels) {
    for (double &o : offsets_)
        o -= pixels;
    if (held_) *held_ -= pixels;
}

void DecLowPass::reset() {
    offsets_.clear();
    held_.reset();
    seen_ = 0;
    variance_ = 0;
    differences_ = 0;
}

} // namespace korvelux::guider

// settling.cpp: the settle check and the dither's random shift.
#include "settling.h"

namespace korvelux::guider {

Settling::Outcome Settling::update(double nowSeconds, std::optional<double> distance) {
    now_ = nowSeconds;
    ++frames_;
    if (!distance) {
        ++dropped_;
        // A frame without the star restarts the run just as a far one does.
        inRange_.reset();
    } else if (*distance <= settings_.pixels) {
        // Only the first frame of a run sets the time, so later ones lengthen it.
        if (!inRange_) inRange_ = nowSeconds;
    } else {
        inRange_.reset();
    }
    // Tested before the timeout: with the default settings, a run from 50 s to 60 s after the
    // start still settles.
    if (inRange_ && nowSeconds - *inRange_ >= settings_.time) return Outcome::Settled;
    if (nowSeconds - start_ >= settings_.timeout) return Outcome::TimedOut;
    return Outcome::Settling;
}

Point Ditherer::offset(double amount, bool raOnly, const Calibration &calibration) {
    std::uniform_real_distribution<double> pick(-1.0, 1.0);
    AxisOffset o;
    o.ra = amount * pick(random_);
    o.dec = raOnly ? 0.0 : amount * pick(random_);
    return calibration.join(o);
}

} // namespace korvelux::guider

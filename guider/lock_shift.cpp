// lock_shift.cpp: the lock shift's rate on the image.
#include "lock_shift.h"

namespace korvelux::guider {

std::optional<Point> lockShiftPixelsPerSecond(const LockShift &shift, double arcsecPerPixel,
                                              const std::optional<Calibration> &calibration) {
    Point perHour = shift.rate;
    if (shift.arcsec) {
        // The test is negated so that NaN is turned away along with zero and negative scales.
        if (!(arcsecPerPixel > 0)) return std::nullopt;
        // At 2 arc-seconds per pixel, 36 an hour becomes 18 pixels an hour, and 0.005 pixels a
        // second at the end.
        perHour = perHour * (1.0 / arcsecPerPixel);
    }
    if (shift.raDec) {
        if (!calibration) return std::nullopt;
        perHour = calibration->join({perHour.x, perHour.y});
    }
    return perHour * (1.0 / 3600);
}

} // namespace korvelux::guider

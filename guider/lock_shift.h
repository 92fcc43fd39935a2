// lock_shift.h: a lock position that moves at a steady rate while guiding (a comet, or an object moving against the
// stars), as the PHD2 protocol's lock shift gives it: a rate per hour in arc-seconds or pixels, along the mount's
// RA and Dec axes or the image's X and Y.
#pragma once

#include "calibration.h"
#include "guide_geometry.h"

#include <optional>
#include <string>

namespace korvelux::guider {

struct LockShift {
    bool enabled = false;
    Point rate;         // per hour: x or RA first, y or Dec second
    bool arcsec = true; // "arcsec/hr"; false: "pixels/hr"
    bool raDec = true;  // "RA/Dec"; false: "X/Y"
    const char *unitsName() const { return arcsec ? "arcsec/hr" : "pixels/hr"; }
    const char *axesName() const { return raDec ? "RA/Dec" : "X/Y"; }
};

// The lock's motion on the image in pixels per second of camera time. RA and Dec rates run along the directions a
// West and a North pulse move the star (the calibration's axes). Nothing when it cannot be known: arc-seconds
// without an image scale, or RA/Dec without a calibration.
std::optional<Point> lockShiftPixelsPerSecond(const LockShift &shift, double arcsecPerPixel,
                                              const std::optional<Calibration> &calibration);

} // namespace korvelux::guider

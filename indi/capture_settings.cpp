// capture_settings.cpp: exposure rounding, settings and the stream's pixel format.
#include "capture_settings.h"

#include <cmath>

namespace korvelux::indi {

// Turns the request kept between exposures into one exposure's settings, and maps the mosaic for
// the stream. StartExposure rounds the seconds first, then passes the result to settingsOf.
unsigned exposureMsOf(double seconds) {
    if (!(seconds > 0)) return 0; // also NaN
    const double ms = std::round(seconds * 1000.0);
    // The limit is tested while ms is still a double, because converting an out-of-range value to
    // unsigned is undefined.
    return ms >= client::MAX_EXPOSURE_MS ? client::MAX_EXPOSURE_MS : static_cast<unsigned>(ms);
}

// UpdateCCDFrame passes 0 milliseconds to check a window alone.
client::Settings settingsOf(const CaptureRequest &request, unsigned exposureMs) {
    client::Settings settings;
    settings.window = request.window;
    settings.binning = request.binning;
    settings.exposureMs = exposureMs;
    settings.gainPercent = request.gainPercent;
    settings.vblank = request.vblank;
    return settings;
}

INDI_PIXEL_FORMAT pixelFormatOf(client::CfaPattern pattern) {
    switch (pattern) {
    case client::CfaPattern::GRBG:
        return INDI_BAYER_GRBG;
    case client::CfaPattern::RGGB:
        return INDI_BAYER_RGGB;
    case client::CfaPattern::BGGR:
        return INDI_BAYER_BGGR;
    case client::CfaPattern::GBRG:
        return INDI_BAYER_GBRG;
    }
    return INDI_BAYER_GRBG;
}

} // namespace korvelux::indi

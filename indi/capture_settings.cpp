// capture_settings.cpp: settings and the stream's pixel format.
#include "capture_settings.h"

#include <cmath>

namespace korvelux::indi {

// Builds client settings by copying the request's window, binning, gain and vblank unchanged,
// while the exposure in milliseconds comes from the separate argument.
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
    // Reached only when pattern matches none of the four cases, as a cast integer could; the
    // result is then the same as for GRBG.
    return INDI_BAYER_GRBG;
}

} // namespace korvelux::indi

// capture_settings.h: what the driver's properties ask of the camera, turned into the client layer's settings.
#pragma once

#include "korvelux/client/frame.h"
#include "korvelux/client/settings.h"

#include <indibasetypes.h>

#include <array>

namespace korvelux::indi {

// The camera-facing part of the driver's properties, kept between exposures.
struct CaptureRequest {
    client::Window window;
    unsigned binning = 1;
    std::array<unsigned, 3> gainPercent{client::DEFAULT_GAIN_PERCENT, client::DEFAULT_GAIN_PERCENT,
                                        client::DEFAULT_GAIN_PERCENT};
    unsigned vblank = 0; // extra blanking lines; 0 is the camera's own default
};

client::Settings settingsOf(const CaptureRequest &request, unsigned exposureMs);

// The stream manager names a mosaic by the colour of its first 2 x 2 cell, as FITS BAYERPAT does.
INDI_PIXEL_FORMAT pixelFormatOf(client::CfaPattern pattern);

} // namespace korvelux::indi

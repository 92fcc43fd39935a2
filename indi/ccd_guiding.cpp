// ccd_guiding.cpp: timed guide pulses on the camera's ST-4 port, with the reversible direction mapping.
#include "korvelux_ccd.h"

namespace korvelux::indi {

client::GuideMapping KorveluxCcd::guideMapping() const {
    client::GuideMapping mapping;
    mapping.reverseNorthSouth = GuideReverseS[0].s == ISS_ON;
    mapping.reverseEastWest = GuideReverseS[1].s == ISS_ON;
    return mapping;
}

IPState KorveluxCcd::guide(client::GuideDirection direction, uint32_t ms) {
    if (!camera_) return IPS_ALERT;
    if (reconnecting_) {
        // The camera is being opened again; waiting for it would stall the event loop.
        LOGF_ERROR("Guide pulse %s not sent: the camera is reconnecting.",
                   std::string(client::directionName(direction)).c_str());
        return IPS_ALERT;
    }
    try {
        camera_->pulse(direction, ms, guideMapping());
    } catch (const client::Error &e) {
        LOGF_ERROR("Guide pulse %s failed: %s", std::string(client::directionName(direction)).c_str(), e.what());
        return IPS_ALERT;
    }
    // The camera times the pulse itself; the property stays busy for as long, and a new pulse on the same axis
    // replaces the one running, as on the port.
    INDI::Timer &timer = client::axisOf(direction) == client::GuideAxis::Y ? northSouthTimer_ : eastWestTimer_;
    timer.start(static_cast<int>(ms));
    return IPS_BUSY;
}

IPState KorveluxCcd::GuideNorth(uint32_t ms) { return guide(client::GuideDirection::North, ms); }
IPState KorveluxCcd::GuideSouth(uint32_t ms) { return guide(client::GuideDirection::South, ms); }
IPState KorveluxCcd::GuideEast(uint32_t ms) { return guide(client::GuideDirection::East, ms); }
IPState KorveluxCcd::GuideWest(uint32_t ms) { return guide(client::GuideDirection::West, ms); }

} // namespace korvelux::indi

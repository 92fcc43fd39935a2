// ccd_rig.cpp: the simulated camera's rig, pointed by the telescope and focused by the focuser the driver snoops, its
// focal length the scope's, as INDI's own CCD simulator follows them.
#include "korvelux_ccd.h"

#include "korvelux/catalogue/catalogue_sky.h"
#include "korvelux/client/simulation.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace korvelux::indi {

namespace {

constexpr const char *SIM_RIG = "SIMULATOR_RIG";
constexpr double RADIANS_PER_DEGREE = 3.14159265358979323846 / 180.0;
constexpr double RADIANS_PER_ARCSEC = RADIANS_PER_DEGREE / 3600.0;

// A telescope reports its pointing in the equinox of the date; the rig and its catalogue are J2000. Precession
// alone (the rigorous angles of the IAU 1976 model) brings it back to well under the 2' a solver's hint needs.
std::pair<double, double> j2000FromDate(double raDegrees, double decDegrees, std::time_t now) {
    const double julianDay = 2440587.5 + static_cast<double>(now) / 86400.0;
    const double T = (julianDay - 2451545.0) / 36525.0; // epoch of date, from J2000
    const double t = -T;                                // back to J2000
    const double common = 2306.2181 + 1.39656 * T - 0.000139 * T * T;
    const double zeta = (common * t + (0.30188 - 0.000344 * T) * t * t + 0.017998 * t * t * t) * RADIANS_PER_ARCSEC;
    const double z = (common * t + (1.09468 + 0.000066 * T) * t * t + 0.018203 * t * t * t) * RADIANS_PER_ARCSEC;
    const double theta =
        ((2004.3109 - 0.85330 * T - 0.000217 * T * T) * t - (0.42665 + 0.000217 * T) * t * t - 0.041833 * t * t * t) *
        RADIANS_PER_ARCSEC;
    const double ra0 = raDegrees * RADIANS_PER_DEGREE, dec0 = decDegrees * RADIANS_PER_DEGREE;
    const double a = std::cos(dec0) * std::sin(ra0 + zeta);
    const double b = std::cos(theta) * std::cos(dec0) * std::cos(ra0 + zeta) - std::sin(theta) * std::sin(dec0);
    const double c = std::sin(theta) * std::cos(dec0) * std::cos(ra0 + zeta) + std::cos(theta) * std::sin(dec0);
    double ra = (std::atan2(a, b) + z) / RADIANS_PER_DEGREE;
    ra = std::fmod(ra + 360.0, 360.0);
    return {ra, std::asin(std::fmax(-1.0, std::fmin(1.0, c))) / RADIANS_PER_DEGREE};
}

} // namespace

void KorveluxCcd::initRigProperties() {
    IUFillSwitch(&RigS[0], "RIG_ON", "On", ISS_OFF);
    IUFillSwitch(&RigS[1], "RIG_OFF", "Off", ISS_ON);
    IUFillSwitchVector(&RigSP, RigS, 2, getDeviceName(), SIM_RIG, "Rig (mount, seeing, sensor)", "Simulation", IP_RW,
                       ISR_1OFMANY, 60, IPS_IDLE);
}

bool KorveluxCcd::rigOn() const { return RigS[0].s == ISS_ON; }

bool KorveluxCcd::ISSnoopDevice(XMLEle *root) {
    // The base keeps the telescope's pointing (RA, Dec), focal length (snoopedFocalLength) and the focuser's position
    // (FocuserPos) it snoops.
    const bool handled = INDI::CCD::ISSnoopDevice(root);
    followRig();
    return handled;
}

bool KorveluxCcd::newRigSwitch(ISState *states, char *names[], int n) {
    IUUpdateSwitch(&RigSP, states, names, n);
    RigSP.s = IPS_OK;
    applyRig();
    IDSetSwitch(&RigSP, nullptr);
    return true;
}

void KorveluxCcd::applyRig() {
    client::SimulatedCamera *sim = library_ ? library_->simulator() : nullptr;
    if (sim == nullptr || !isConnected()) return;
    try {
        sim->resetRig();
        rigPointing_.reset();
        rigFocus_.reset();
        rigFocalLength_ = client::RigOptics{}.focalLengthMm;
        if (!rigOn()) return;
        client::SimulationOptions options;
        options.rig = true;
        sim->setRig("on", 1);
        catalogue::applyCatalogueSky(*library_, options);
        followRig();
    } catch (const std::exception &e) {
        RigSP.s = IPS_ALERT;
        LOGF_ERROR("Simulated rig: %s", e.what());
    }
}

double KorveluxCcd::rigFocalLength() const {
    // As INDI's CCD simulator takes it: the scope information a client gave the camera, else the snooped
    // telescope's; neither, the rig's own telescope.
    const double given = ScopeInfoNP[FocalLength].getValue();
    if (given > 0) return given;
    if (std::isfinite(snoopedFocalLength) && snoopedFocalLength > 0) return snoopedFocalLength;
    return client::RigOptics{}.focalLengthMm;
}

void KorveluxCcd::followRig() {
    client::SimulatedCamera *sim = library_ ? library_->simulator() : nullptr;
    if (sim == nullptr || !isConnected() || !rigOn()) return;
    try {
        if (!std::isnan(RA) && !std::isnan(Dec)) {
            const auto pointing = j2000FromDate(RA * 15.0, Dec, std::time(nullptr));
            if (pointing != rigPointing_) {
                sim->setRig("pointing_ra", pointing.first);
                sim->setRig("pointing_dec", pointing.second);
                rigPointing_ = pointing;
            }
        }
        if (FocuserPos >= 0 && rigFocus_ != FocuserPos) {
            sim->setRig("focus_position", static_cast<double>(FocuserPos));
            rigFocus_ = FocuserPos;
        }
        const double focalLength = rigFocalLength();
        if (focalLength != rigFocalLength_) {
            // Kept before it is tried: a focal length the rig cannot take is warned of once, not at every snoop.
            rigFocalLength_ = focalLength;
            sim->setRig("focal_length", focalLength);
        }
    } catch (const client::Error &e) {
        LOGF_WARN("Simulated rig: %s", e.what());
    }
}

void KorveluxCcd::defineRigProperties(bool connected) {
    if (connected && isSimulation()) {
        defineProperty(&RigSP);
        applyRig();
    } else {
        deleteProperty(RigSP.name);
    }
}

bool KorveluxCcd::isRigSwitch(const char *name) const { return std::strcmp(name, RigSP.name) == 0; }

} // namespace korvelux::indi

// ccd_fits.cpp: the FITS keywords the camera adds to libindi's own.
#include "korvelux_ccd.h"

#include <fitsio.h>

namespace korvelux::indi {

// libindi calls this on its upload thread with ccdBufferLock held, which also guards frameDetails_.
void KorveluxCcd::addFITSKeywords(INDI::CCDChip *targetChip) {
    INDI::CCD::addFITSKeywords(targetChip);
    fitsfile *file = *targetChip->fitsFilePointer();
    if (file == nullptr) return;
    int status = 0;
    // GAIN is the green gain; the three go into a comment when they differ.
    const auto &gains = frameDetails_.gainPercent;
    int gain = static_cast<int>(gains[1]);
    fits_update_key(file, TINT, "GAIN", &gain, "[%] sensor gain", &status);
    // The frame's own start, taken as the camera was asked for it, not when the request arrived.
    std::string dateObs = client::isoUtcMilliseconds(frameDetails_.startUtc);
    fits_update_key(file, TSTRING, "DATE-OBS", dateObs.data(), "UTC start of the exposure", &status);
    char rowOrder[] = "TOP-DOWN";
    fits_update_key(file, TSTRING, "ROWORDER", rowOrder, "first row is the top of the image", &status);
    if (gains[0] != gains[1] || gains[1] != gains[2]) {
        const std::string text = "gains red, green, blue in percent: " + std::to_string(gains[0]) + ", " +
                                 std::to_string(gains[1]) + ", " + std::to_string(gains[2]);
        fits_write_comment(file, text.c_str(), &status);
    }
    if (status != 0) {
        char message[FLEN_STATUS] = {};
        fits_get_errstatus(status, message);
        LOGF_WARN("FITS keywords: %s", message);
    }
}

} // namespace korvelux::indi

// ccd_fits.cpp: the camera's FITS keywords over libindi's own.
#include "korvelux_ccd.h"

#include "korvelux/formats/fits_file.h"

#include <fitsio.h>

namespace korvelux::indi {

namespace {

formats::FrameType frameTypeOf(INDI::CCDChip::CCD_FRAME type) {
    switch (type) {
    case INDI::CCDChip::BIAS_FRAME:
        return formats::FrameType::Bias;
    case INDI::CCDChip::DARK_FRAME:
        return formats::FrameType::Dark;
    case INDI::CCDChip::FLAT_FRAME:
        return formats::FrameType::Flat;
    case INDI::CCDChip::LIGHT_FRAME:
        break;
    }
    return formats::FrameType::Light;
}

} // namespace

// libindi calls this on its upload thread with ccdBufferLock held, which also guards frameFacts_. The frame's own
// keywords go over libindi's, so the file describes the frame in the buffer whatever another property holds.
void KorveluxCcd::addFITSKeywords(INDI::CCDChip *targetChip) {
    INDI::CCD::addFITSKeywords(targetChip);
    fitsfile *file = *targetChip->fitsFilePointer();
    if (file == nullptr) return;
    const formats::FitsHeader header =
        formats::fitsHeaderOf(frameFacts_, framePattern_, frameTypeOf(targetChip->getFrameType()), getDeviceName());
    if (const int status = formats::applyFitsHeader(file, header); status != 0) {
        char message[FLEN_STATUS] = {};
        fits_get_errstatus(status, message);
        LOGF_WARN("FITS keywords: %s", message);
    }
}

} // namespace korvelux::indi

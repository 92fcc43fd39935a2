// ccd_fits.cpp: the camera's FITS keywords over libindi's own.
#include "korvelux_ccd.h"

#include "korvelux/client/fits_file.h"

#include <fitsio.h>

namespace korvelux::indi {

namespace {

client::FrameType frameTypeOf(INDI::CCDChip::CCD_FRAME type) {
    switch (type) {
    case INDI::CCDChip::BIAS_FRAME:
        return client::FrameType::Bias;
    case INDI::CCDChip::DARK_FRAME:
        return client::FrameType::Dark;
    case INDI::CCDChip::FLAT_FRAME:
        return client::FrameType::Flat;
    case INDI::CCDChip::LIGHT_FRAME:
        break;
    }
    return client::FrameType::Light;
}

} // namespace

// libindi calls this on its upload thread with ccdBufferLock held, which also guards frameFacts_. The frame's own
// keywords go over libindi's, so the file describes the frame in the buffer whatever another property holds.
void KorveluxCcd::addFITSKeywords(INDI::CCDChip *targetChip) {
    INDI::CCD::addFITSKeywords(targetChip);
    fitsfile *file = *targetChip->fitsFilePointer();
    if (file == nullptr) return;
    client::FitsFrameFacts facts = frameFacts_;
    facts.type = frameTypeOf(targetChip->getFrameType());
    if (const int status = client::applyFitsHeader(file, client::fitsHeaderOf(facts, getDeviceName())); status != 0) {
        char message[FLEN_STATUS] = {};
        fits_get_errstatus(status, message);
        LOGF_WARN("FITS keywords: %s", message);
    }
}

} // namespace korvelux::indi

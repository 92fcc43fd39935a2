// ccd_local_save.cpp: a finished exposure saved on the driver's machine, reported saved only once it is whole.
#include "korvelux/formats/whole_file.h"
#include "korvelux_ccd.h"
#include "local_image_file.h"

#include <fitsio.h>

#include <cstring>

namespace korvelux::indi {

// libindi's own local upload does not notice a write that failed or came up short, and reports the image saved
// all the same. When the client asks for a local copy, the driver writes it itself, through the same in-memory
// FITS file libindi would have written, and the exposure ends Ok only once the copy is whole on disk. The client
// copy of UPLOAD_BOTH goes from the same bytes; without a local copy libindi does everything as usual.
bool KorveluxCcd::ExposureComplete(INDI::CCDChip *chip) {
    const bool send = UploadS[UPLOAD_CLIENT].s == ISS_ON || UploadS[UPLOAD_BOTH].s == ISS_ON;
    const bool save = UploadS[UPLOAD_LOCAL].s == ISS_ON || UploadS[UPLOAD_BOTH].s == ISS_ON;
    if (!save) return INDI::CCD::ExposureComplete(chip);

    setCurrentPollingPeriod(getPollingPeriod());
    // Under the lock: an upload libindi still runs for an earlier frame reads these too.
    std::unique_lock lock(ccdBufferLock);
    // What libindi's keywords describe: EXPTIME and DATE-OBS of this exposure.
    exposureDuration = chip->getExposureDuration();
    std::strncpy(exposureStartTime, chip->getExposureStartTime(), MAXINDINAME - 1);
    exposureStartTime[MAXINDINAME - 1] = '\0';
    const bool fits = EncodeFormatSP[FORMAT_FITS].getState() == ISS_ON;
    const std::optional<std::string> failure = fits ? encodeFits(chip) : std::nullopt;
    const void *data = fits ? *chip->fitsMemoryBlockPointer() : chip->getFrameBuffer();
    const std::size_t size =
        fits ? *chip->fitsMemorySizePointer() : static_cast<std::size_t>(chip->getFrameBufferSize());
    std::string extension = fits ? "fits" : chip->getImageExtension();
    if (extension == "fits" && !fits) extension = "bin";

    std::optional<std::string> problem = failure;
    std::string path;
    if (!problem) {
        std::string error;
        const auto chosen = nextImagePath(UploadSettingsT[UPLOAD_DIR].text, UploadSettingsT[UPLOAD_PREFIX].text,
                                          extension, std::chrono::system_clock::now(), error);
        if (!chosen)
            problem = error;
        else if (auto reason = formats::saveWholeFile(*chosen, data, size))
            problem = "cannot save " + *chosen + ": " + *reason;
        else
            path = *chosen;
    }
    // The client's copy does not depend on the disk; it goes whether or not the local one could be written.
    if (send && !failure) sendImage(data, size, "." + extension);
    if (fits) chip->closeFITSFile();
    lock.unlock();

    if (problem) {
        FileNameTP.s = IPS_ALERT;
        IDSetText(&FileNameTP, nullptr);
        failExposure(*problem);
        return false;
    }
    IUSaveText(&FileNameT[0], path.c_str());
    FileNameTP.s = IPS_OK;
    IDSetText(&FileNameTP, nullptr);
    LOGF_INFO("Image saved to %s", path.c_str());
    if (!processFastExposure(chip)) return false;
    if (FastExposureToggleS[INDI_ENABLED].s != ISS_ON) chip->setExposureComplete();
    UploadComplete(chip);
    return true;
}

// The chip's buffer as libindi encodes it, into the chip's in-memory FITS file; nothing, or why not.
std::optional<std::string> KorveluxCcd::encodeFits(INDI::CCDChip *chip) {
    long axes[3] = {chip->getSubW() / chip->getBinX(), chip->getSubH() / chip->getBinY(), 3};
    const int naxis = chip->getNAxis();
    const auto elements = static_cast<LONGLONG>(axes[0]) * axes[1] * (naxis == 3 ? 3 : 1);
    int status = 0;
    // Room for the header blocks and the 8-bit pixels; the memory file grows if it needs more.
    if (!chip->openFITSFile(static_cast<uint32_t>(8640 + elements), status)) return fitsProblem(status);
    fitsfile *file = *chip->fitsFilePointer();
    fits_create_img(file, BYTE_IMG, naxis, axes, &status);
    if (status == 0) {
        addFITSKeywords(chip);
        fits_write_img(file, TBYTE, 1, elements, chip->getFrameBuffer(), &status);
    }
    chip->finishFITSFile(status);
    if (status != 0) return fitsProblem(status);
    return std::nullopt;
}

std::string KorveluxCcd::fitsProblem(int status) {
    char message[FLEN_STATUS] = {};
    fits_get_errstatus(status, message);
    return std::string("cannot encode the image as FITS: ") + message;
}

// The image to the client as libindi's upload sends it, uncompressed.
void KorveluxCcd::sendImage(const void *data, std::size_t size, const std::string &format) {
    auto blob = getBLOB("CCD1");
    if (!blob.isValid() || blob.size() == 0) return;
    auto &image = blob[0];
    image.setBlob(const_cast<void *>(data));
    image.setBlobLen(static_cast<int>(size));
    image.setSize(static_cast<int>(size));
    image.setFormat(format);
    blob.setState(IPS_OK);
    blob.apply();
}

} // namespace korvelux::indi

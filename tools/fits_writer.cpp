// fits_writer.cpp: FITS output through CFITSIO.
#include "fits_writer.h"

#include <fitsio.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace korvelux::tool {

namespace {

struct FitsCloser {
    void operator()(fitsfile *file) const {
        int status = 0;
        fits_close_file(file, &status);
    }
};
using FitsHandle = std::unique_ptr<fitsfile, FitsCloser>;

std::string fitsMessage(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return text;
}

// A write the system refused (a full disk) is said in the system's words, which CFITSIO's own message hides.
std::string failureReason(int status, int systemError) {
    return systemError != 0 ? std::strerror(systemError) : fitsMessage(status);
}

void writeKeywords(fitsfile *file, const FrameImage &image, const FrameInfo &info, int &status) {
    const std::string instrument = "korvelux";
    const std::string dateObs = isoUtcMilliseconds(info.exposureStart);
    const double exposureSeconds = info.exposureMs / 1000.0;
    const int binning = static_cast<int>(info.binning);
    // GAIN is the green gain (the second); all three go into a comment when they differ.
    const int gain = static_cast<int>(info.gainPercent[1]);
    const std::string frameType = "Light";
    const std::string imageType = "Light Frame";
    const std::string rowOrder = "TOP-DOWN";

    fits_update_key(file, TSTRING, "INSTRUME", const_cast<char *>(instrument.c_str()), "camera", &status);
    fits_update_key(file, TDOUBLE, "EXPTIME", const_cast<double *>(&exposureSeconds), "[s] exposure time", &status);
    fits_update_key(file, TSTRING, "DATE-OBS", const_cast<char *>(dateObs.c_str()), "UTC start of the exposure",
                    &status);
    fits_update_key(file, TINT, "XBINNING", const_cast<int *>(&binning), "binning factor in width", &status);
    fits_update_key(file, TINT, "YBINNING", const_cast<int *>(&binning), "binning factor in height", &status);
    fits_update_key(file, TINT, "GAIN", const_cast<int *>(&gain), "[%] sensor gain", &status);
    fits_update_key(file, TSTRING, "FRAME", const_cast<char *>(frameType.c_str()), "frame type", &status);
    fits_update_key(file, TSTRING, "IMAGETYP", const_cast<char *>(imageType.c_str()), "type of image", &status);
    fits_update_key(file, TSTRING, "ROWORDER", const_cast<char *>(rowOrder.c_str()),
                    "first row is the top of the image", &status);
    if (image.channels == 1 && !info.bayerPattern.empty()) {
        // The pattern is that of the image's first pixel, so no offset remains.
        const int offset = 0;
        fits_update_key(file, TSTRING, "BAYERPAT", const_cast<char *>(info.bayerPattern.c_str()),
                        "colour-filter pattern at the first pixel", &status);
        fits_update_key(file, TINT, "XBAYROFF", const_cast<int *>(&offset), "X offset of the pattern", &status);
        fits_update_key(file, TINT, "YBAYROFF", const_cast<int *>(&offset), "Y offset of the pattern", &status);
    }
    if (info.gainPercent[0] != info.gainPercent[1] || info.gainPercent[1] != info.gainPercent[2]) {
        const std::string gains = "gains red, green, blue in percent: " + std::to_string(info.gainPercent[0]) + ", " +
                                  std::to_string(info.gainPercent[1]) + ", " + std::to_string(info.gainPercent[2]);
        fits_write_comment(file, gains.c_str(), &status);
    }
    fits_write_date(file, &status);
}

} // namespace

bool writeFits(const std::string &path, const FrameImage &image, const FrameInfo &info, std::string &error) {
    int status = 0;
    errno = 0;
    fitsfile *opened = nullptr;
    // The disk-file form takes the name literally: a folder named with
    // brackets or a leading '!' must not be read as CFITSIO filename syntax.
    fits_create_diskfile(&opened, path.c_str(), &status);
    if (status != 0) {
        error = "cannot create " + path + ": " + failureReason(status, errno);
        return false;
    }
    FitsHandle file(opened);

    std::vector<std::uint8_t> data;
    long axes[3] = {static_cast<long>(image.width), static_cast<long>(image.height), 3};
    const std::size_t planeSize = static_cast<std::size_t>(image.width) * image.height;
    if (image.channels == 3) {
        // FITS keeps colour as planes, red first; the frame holds it pixel by pixel.
        data.resize(planeSize * 3);
        for (std::size_t i = 0; i < planeSize; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                data[c * planeSize + i] = image.pixels[3 * i + c];
    }
    const std::uint8_t *pixels = image.channels == 3 ? data.data() : image.pixels.data();

    fits_create_img(file.get(), BYTE_IMG, image.channels == 3 ? 3 : 2, axes, &status);
    writeKeywords(file.get(), image, info, status);
    fits_write_img(file.get(), TBYTE, 1, static_cast<LONGLONG>(planeSize * image.channels),
                   const_cast<std::uint8_t *>(pixels), &status);
    if (status == 0) {
        fitsfile *closing = file.release();
        fits_close_file(closing, &status);
    }
    if (status != 0) {
        error = "cannot write " + path + ": " + failureReason(status, errno);
        return false;
    }
    return true;
}

} // namespace korvelux::tool

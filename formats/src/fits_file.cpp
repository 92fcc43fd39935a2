// fits_file.cpp: FITS output through CFITSIO.
#include "korvelux/formats/fits_file.h"
#include "korvelux/imaging/image_bytes.h"

#include <fitsio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace korvelux::formats {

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

} // namespace

int applyFitsHeader(void *opened, const FitsHeader &header) {
    auto *file = static_cast<fitsfile *>(opened);
    int status = 0;
    for (const FitsKeyword &k : header.keywords) {
        std::string text;
        long whole = 0;
        double real = 0;
        if (const auto *s = std::get_if<std::string>(&k.value)) {
            text = *s;
            fits_update_key(file, TSTRING, k.name.c_str(), text.data(), k.comment.c_str(), &status);
        } else if (const auto *l = std::get_if<long>(&k.value)) {
            whole = *l;
            fits_update_key(file, TLONG, k.name.c_str(), &whole, k.comment.c_str(), &status);
        } else {
            real = std::get<double>(k.value);
            fits_update_key(file, TDOUBLE, k.name.c_str(), &real, k.comment.c_str(), &status);
        }
    }
    for (const std::string &comment : header.comments)
        fits_write_comment(file, comment.c_str(), &status);
    return status;
}

bool writeFitsFile(const std::string &path, const imaging::ImageView &image, const FitsHeader &header,
                   std::string &error) {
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

    const bool colour = image.channels == 3;
    const std::size_t planeSize = static_cast<std::size_t>(image.width) * image.height;
    imaging::ImageBytes planes; // every byte is written below: its resize clears none
    const std::uint8_t *pixels = image.pixels.data();
    if (colour && image.layout == imaging::ColourLayout::Interleaved) {
        // FITS keeps colour as planes, red first; the image holds it pixel by pixel.
        planes.resize(planeSize * 3);
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint8_t *plane = planes.data() + c * planeSize;
            for (unsigned y = 0; y < image.height; ++y) {
                const std::uint8_t *row = image.row(y);
                for (unsigned x = 0; x < image.width; ++x)
                    plane[std::size_t{y} * image.width + x] = row[3 * x + c];
            }
        }
        pixels = planes.data();
    } else if (!image.packed()) {
        // CFITSIO takes the rows one after the other.
        planes.resize(planeSize * image.planeCount());
        for (std::size_t p = 0; p < image.planeCount(); ++p)
            for (unsigned y = 0; y < image.height; ++y)
                std::memcpy(planes.data() + (p * image.height + y) * image.width,
                            image.row(y, static_cast<unsigned>(p)), image.width);
        pixels = planes.data();
    }
    long axes[3] = {static_cast<long>(image.width), static_cast<long>(image.height), 3};
    fits_create_img(file.get(), BYTE_IMG, colour ? 3 : 2, axes, &status);
    if (status == 0) status = applyFitsHeader(file.get(), header);
    fits_write_date(file.get(), &status);
    fits_write_img(file.get(), TBYTE, 1, static_cast<LONGLONG>(planeSize * (colour ? 3 : 1)),
                   const_cast<std::uint8_t *>(pixels), &status);
    if (status == 0) {
        fitsfile *closing = file.release();
        fits_close_file(closing, &status);
    }
    if (status != 0) {
        error = "cannot write " + path + ": " + failureReason(status, errno);
        // The file is ours (creating it failed if it existed) and not whole: nothing is left to be taken for it.
        file.reset();
        std::remove(path.c_str());
        return false;
    }
    return true;
}

bool writeFitsFile(const std::string &path, const imaging::ImageView &image, const imaging::FrameFacts &facts,
                   std::string &error, FrameType type) {
    return writeFitsFile(path, image, fitsHeaderOf(facts, image.channels == 1 ? image.pattern : std::nullopt, type),
                         error);
}

} // namespace korvelux::formats

// fits_image.cpp: reading FITS from memory or a file, and measuring how far the star field moved.
#include "fits_image.h"

#include <fitsio.h>

#include <cmath>
#include <limits>

namespace korvelux::indi_test {

namespace {

std::optional<FitsImage> readOpened(fitsfile *file, int &status, std::string &error) {
    FitsImage image;
    int naxis = 0;
    fits_get_img_type(file, &image.bitpix, &status);
    fits_get_img_dim(file, &naxis, &status);
    if (status == 0 && naxis > 0) {
        image.axes.resize(static_cast<std::size_t>(naxis));
        fits_get_img_size(file, naxis, image.axes.data(), &status);
    }
    int count = 0;
    fits_get_hdrspace(file, &count, nullptr, &status);
    for (int i = 1; status == 0 && i <= count; ++i) {
        char name[FLEN_KEYWORD] = {}, value[FLEN_VALUE] = {}, comment[FLEN_COMMENT] = {};
        fits_read_keyn(file, i, name, value, comment, &status);
        std::string text = value;
        if (text.size() >= 2 && text.front() == '\'') {
            char unquoted[FLEN_VALUE] = {};
            int s = 0;
            fits_read_key(file, TSTRING, name, unquoted, nullptr, &s);
            text = unquoted;
        }
        image.keywords[name] = text;
    }
    long total = 1;
    for (long axis : image.axes)
        total *= axis;
    if (status == 0 && image.bitpix == BYTE_IMG && !image.axes.empty()) {
        image.pixels.resize(static_cast<std::size_t>(total));
        int anyNull = 0;
        fits_read_img(file, TBYTE, 1, total, nullptr, image.pixels.data(), &anyNull, &status);
    }
    if (status != 0) {
        char message[FLEN_STATUS] = {};
        fits_get_errstatus(status, message);
        error = message;
        return std::nullopt;
    }
    return image;
}

// Brightness summed along one axis: per column (alongX) or per row.
std::vector<double> profile(const FitsImage &image, bool alongX) {
    std::vector<double> sums(static_cast<std::size_t>(alongX ? image.width() : image.height()), 0.0);
    for (long y = 0; y < image.height(); ++y)
        for (long x = 0; x < image.width(); ++x)
            sums[static_cast<std::size_t>(alongX ? x : y)] += image.at(x, y);
    return sums;
}

// The shift s that best maps a onto b (b[i + s] ~ a[i]), to a fraction of a pixel.
double profileShift(const std::vector<double> &a, const std::vector<double> &b, int maxShift) {
    const int n = static_cast<int>(a.size());
    std::vector<double> cost(static_cast<std::size_t>(2 * maxShift + 1), 0.0);
    for (int s = -maxShift; s <= maxShift; ++s) {
        double sum = 0;
        for (int i = maxShift; i < n - maxShift; ++i) {
            const double d = b[static_cast<std::size_t>(i + s)] - a[static_cast<std::size_t>(i)];
            sum += d * d;
        }
        cost[static_cast<std::size_t>(s + maxShift)] = sum;
    }
    int best = 0;
    for (int i = 1; i < static_cast<int>(cost.size()); ++i)
        if (cost[static_cast<std::size_t>(i)] < cost[static_cast<std::size_t>(best)]) best = i;
    double offset = 0;
    if (best > 0 && best + 1 < static_cast<int>(cost.size())) {
        const double l = cost[static_cast<std::size_t>(best - 1)], c = cost[static_cast<std::size_t>(best)],
                     r = cost[static_cast<std::size_t>(best + 1)];
        const double curve = l - 2 * c + r;
        if (curve > 0) offset = 0.5 * (l - r) / curve;
    }
    return best - maxShift + offset;
}

} // namespace

std::optional<std::string> FitsImage::keyword(const std::string &name) const {
    const auto it = keywords.find(name);
    if (it == keywords.end()) return std::nullopt;
    return it->second;
}

std::optional<FitsImage> readFits(const std::vector<std::uint8_t> &bytes, std::string &error) {
    std::vector<std::uint8_t> copy = bytes; // CFITSIO wants a writable buffer
    void *memory = copy.data();
    size_t size = copy.size();
    fitsfile *file = nullptr;
    int status = 0;
    fits_open_memfile(&file, "blob.fits", READONLY, &memory, &size, 0, nullptr, &status);
    if (status != 0) {
        error = "not a FITS file";
        return std::nullopt;
    }
    auto image = readOpened(file, status, error);
    int closeStatus = 0;
    fits_close_file(file, &closeStatus);
    return image;
}

std::optional<FitsImage> readFitsFile(const std::string &path, std::string &error) {
    fitsfile *file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, path.c_str(), READONLY, &status);
    if (status != 0) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    auto image = readOpened(file, status, error);
    int closeStatus = 0;
    fits_close_file(file, &closeStatus);
    return image;
}

Shift fieldShift(const FitsImage &a, const FitsImage &b, int maxShift) {
    return {profileShift(profile(a, true), profile(b, true), maxShift),
            profileShift(profile(a, false), profile(b, false), maxShift)};
}

} // namespace korvelux::indi_test

// fits_image.cpp: reading FITS from memory or a file, and measuring how far the star field moved.
#include "fits_image.h"

#include <fitsio.h>

#include <algorithm>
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

// The image in 2 x 2 cells: each cell holds one site of every colour, so a star weighs the same on any site.
struct Cells {
    long width = 0, height = 0;
    std::vector<double> sum;
    double at(long x, long y) const { return sum[static_cast<std::size_t>(y * width + x)]; }
};

Cells cellsOf(const FitsImage &image) {
    Cells cells{image.width() / 2, image.height() / 2, {}};
    cells.sum.resize(static_cast<std::size_t>(cells.width * cells.height));
    for (long y = 0; y < cells.height; ++y)
        for (long x = 0; x < cells.width; ++x)
            cells.sum[static_cast<std::size_t>(y * cells.width + x)] =
                image.at(2 * x, 2 * y) + image.at(2 * x + 1, 2 * y) + image.at(2 * x, 2 * y + 1) +
                image.at(2 * x + 1, 2 * y + 1);
    return cells;
}

struct Star {
    double x, y; // in cells
};

// Stars: cells brighter than every other cell within 3 and well above the median, away from the edges; each at the
// brightness-weighted centre of the 7 x 7 cells around it.
std::vector<Star> starsOf(const Cells &cells) {
    std::vector<double> sorted = cells.sum;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double background = sorted[sorted.size() / 2];
    // Noise from the median absolute deviation: faint peaks of noise would match each other anywhere.
    for (double &v : sorted)
        v = std::abs(v - background);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double noise = std::max(1.0, 1.4826 * sorted[sorted.size() / 2]);
    const double threshold = background + 8 * noise;
    constexpr long margin = 12;
    std::vector<Star> stars;
    for (long y = margin; y < cells.height - margin; ++y)
        for (long x = margin; x < cells.width - margin; ++x) {
            const double v = cells.at(x, y);
            if (v < threshold) continue;
            bool peak = true;
            for (long dy = -3; dy <= 3 && peak; ++dy)
                for (long dx = -3; dx <= 3 && peak; ++dx)
                    if ((dx != 0 || dy != 0) && (cells.at(x + dx, y + dy) > v ||
                                                 (cells.at(x + dx, y + dy) == v && (dy < 0 || (dy == 0 && dx < 0)))))
                        peak = false;
            if (!peak) continue;
            double weight = 0, sx = 0, sy = 0;
            for (long dy = -3; dy <= 3; ++dy)
                for (long dx = -3; dx <= 3; ++dx) {
                    const double w = std::max(0.0, cells.at(x + dx, y + dy) - background);
                    weight += w;
                    sx += w * static_cast<double>(x + dx);
                    sy += w * static_cast<double>(y + dy);
                }
            stars.push_back({sx / weight, sy / weight});
        }
    return stars;
}

double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    // Each star of a is matched with the nearest star of b within the largest shift; the median move of the
    // matches is the field's, untouched by stars that enter or leave the image at its edges.
    const std::vector<Star> before = starsOf(cellsOf(a)), after = starsOf(cellsOf(b));
    const double reach = maxShift / 2.0 + 1; // in cells
    std::vector<double> dx, dy;
    for (const Star &s : before) {
        const Star *nearest = nullptr;
        double best = reach * reach;
        for (const Star &t : after) {
            const double d = (t.x - s.x) * (t.x - s.x) + (t.y - s.y) * (t.y - s.y);
            if (d <= best) {
                best = d;
                nearest = &t;
            }
        }
        if (nearest == nullptr) continue;
        dx.push_back(2 * (nearest->x - s.x));
        dy.push_back(2 * (nearest->y - s.y));
    }
    return {median(dx), median(dy), dx.size()};
}

} // namespace korvelux::indi_test

// fits_image.h: a FITS file received as a BLOB, read back with CFITSIO.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvelux::indi_test {

struct FitsImage {
    int bitpix = 0;
    std::vector<long> axes;
    std::map<std::string, std::string> keywords; // values as CFITSIO reads them, strings without quotes
    std::vector<std::uint8_t> pixels;            // row after row, as stored

    long width() const { return axes.size() > 0 ? axes[0] : 0; }
    long height() const { return axes.size() > 1 ? axes[1] : 0; }
    std::optional<std::string> keyword(const std::string &name) const;
    std::uint8_t at(long x, long y) const { return pixels[static_cast<std::size_t>(y * width() + x)]; }
};

// Reads an 8-bit image; error says why when it cannot.
std::optional<FitsImage> readFits(const std::vector<std::uint8_t> &bytes, std::string &error);
std::optional<FitsImage> readFitsFile(const std::string &path, std::string &error);

// Where the star field of b lies relative to a, in image pixels: the median move of the stars found in both.
struct Shift {
    double x = 0;
    double y = 0;
    std::size_t stars = 0; // how many stars were matched
};
Shift fieldShift(const FitsImage &a, const FitsImage &b, int maxShift);

} // namespace korvelux::indi_test

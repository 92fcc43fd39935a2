// index_stars.cpp: an astrometry.net index file's star tree and magnitudes read through CFITSIO.
#include "korvelux/catalogue/index_stars.h"

#include <fitsio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace korvelux::catalogue {

namespace {

constexpr double DEGREES_PER_RADIAN = 180.0 / 3.14159265358979323846;

// Lets unique_ptr close the file on every way out, exceptions included. The status of the close is
// dropped: a deleter has nobody to report it to, and the file is open for reading only.
struct FitsCloser {
    void operator()(fitsfile *f) const {
        int status = 0;
        fits_close_file(f, &status);
    }
};
using FitsFile = std::unique_ptr<fitsfile, FitsCloser>;

// Builds "path: what", with CFITSIO's own text in brackets when a status is given. A status of 0
// means the file was readable but its content is not what is needed.
[[noreturn]] void fail(const std::string &path, const std::string &what, int status = 0) {
    std::string message = path + ": " + what;
    if (status != 0) {
        char text[FLEN_STATUS] = {};
        fits_get_errstatus(status, text);
        message += " (" + std::string(text) + ")";
    }
    throw std::runtime_error(message);
}

// Moves to the binary table whose one column is named name; its row count.
long moveToTable(fitsfile *f, const std::string &path, const char *name) {
    int status = 0, hdus = 0;
    fits_get_num_hdus(f, &hdus, &status);
    // HDUs count from 1 and the first is the primary one, which holds no table. On success the
    // file stays at the table found, and the reads that follow depend on that position.
    for (int hdu = 2; hdu <= hdus && status == 0; ++hdu) {
        int type = 0;
        fits_movabs_hdu(f, hdu, &type, &status);
        char column[FLEN_VALUE] = {};
        // A status of its own: an HDU without this key is simply not the one sought, while an
        // error left in status would end the search.
        int keyStatus = 0;
        fits_read_key(f, TSTRING, "TTYPE1", column, nullptr, &keyStatus);
        if (keyStatus != 0 || std::strcmp(column, name) != 0) continue;
        long rows = 0;
        fits_get_num_rows(f, &rows, &status);
        if (status != 0) fail(path, std::string("cannot read the table ") + name, status);
        return rows;
    }
    // Reached when no table matched or when moving between HDUs failed; only the second adds a
    // CFITSIO text.
    fail(path, std::string("is not an astrometry.net index file: it has no table ") + name, status);
}

// The raw bytes of the table that moveToTable has just moved to. CFITSIO swaps no bytes in this
// kind of read, so the numbers keep the order they were written in.
std::vector<unsigned char> tableBytes(fitsfile *f, const std::string &path, long rows, long rowBytes) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(rows * rowBytes));
    int status = 0;
    long width = 0;
    fits_read_key(f, TLONG, "NAXIS1", &width, nullptr, &status);
    // NAXIS1 is the width of a row in bytes. The callers copy fixed-size values out of the buffer,
    // so another width would have them read across the rows.
    if (status != 0 || width != rowBytes) fail(path, "a star table has rows of an unexpected width", status);
    if (rows > 0) fits_read_tblbytes(f, 1, 1, rows * rowBytes, bytes.data(), &status);
    if (status != 0) fail(path, "cannot read a star table", status);
    return bytes;
}

} // namespace

std::vector<IndexStar> readIndexStars(const std::string &path) {
    fitsfile *raw = nullptr;
    int status = 0;
    fits_open_file(&raw, path.c_str(), READONLY, &status);
    if (status != 0) fail(path, "cannot open", status);
    // Owned from here on, so each fail() below also closes the file.
    const FitsFile f(raw);
    // The tree's tables are in the byte order of the machine that wrote them, which the primary header states.
    char endian[FLEN_VALUE] = {};
    // A missing key sets status and is refused with the same message as the wrong order. The check
    // must come before the tree's tables are used, since they are copied into numbers unswapped.
    fits_read_key(f.get(), TSTRING, "ENDIAN", endian, nullptr, &status);
    const bool little = std::string(endian) == "04:03:02:01";
    if (status != 0 || little != (std::endian::native == std::endian::little))
        fail(path, "is an index file of the other byte order (take the package of this machine's)");

    // The scaling of the tree's integer coordinates: lower bounds, upper bounds, then the scale.
    const long rangeRows = moveToTable(f.get(), path, "kdtree_range_stars");
    // Seven doubles: three lower bounds, three upper bounds and one scale. The conversion below
    // uses entries 0 to 2 and 6.
    if (rangeRows != 7) fail(path, "has a star tree range of an unexpected size");
    const std::vector<unsigned char> rangeBytes = tableBytes(f.get(), path, rangeRows, 8);
    double range[7];
    std::memcpy(range, rangeBytes.data(), sizeof range);

    const long count = moveToTable(f.get(), path, "kdtree_data_stars");
    // Twelve bytes a star: three unsigned 32-bit coordinates.
    const std::vector<unsigned char> data = tableBytes(f.get(), path, count, 12);

    // Magnitude i belongs to star i, so the counts must agree. The call also leaves the file at
    // the magnitudes for the column read below, which, unlike tableBytes, returns numbers in the
    // machine's order.
    if (moveToTable(f.get(), path, "MAG_VT") != count) fail(path, "has magnitudes for another number of stars");
    std::vector<float> magnitudes(static_cast<std::size_t>(count));
    int anyNull = 0;
    if (count > 0) fits_read_col(f.get(), TFLOAT, 1, 1, 1, count, nullptr, magnitudes.data(), &anyNull, &status);
    if (status != 0) fail(path, "cannot read the magnitudes", status);

    std::vector<IndexStar> stars;
    stars.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        std::uint32_t v[3];
        std::memcpy(v, data.data() + i * 12, sizeof v);
        // Lower bound plus integer over scale: with a bound of -1 and a scale of 1000, a stored
        // 1500 becomes 0.5.
        const double x = range[0] + v[0] / range[6], y = range[1] + v[1] / range[6], z = range[2] + v[2] / range[6];
        const double norm = std::sqrt(x * x + y * y + z * z);
        // Written as a negation so that a norm that is not a number is skipped too. Stars without
        // a finite magnitude are left out, so the result can be shorter than the table.
        if (!(norm > 0) || !std::isfinite(magnitudes[static_cast<std::size_t>(i)])) continue;
        double ra = std::atan2(y, x) * DEGREES_PER_RADIAN;
        // atan2 gives -180 to 180 degrees; right ascension runs from 0 to 360, so -90 becomes 270.
        if (ra < 0) ra += 360.0;
        // Dividing by the norm takes out the rounding of the stored integers; the clamp keeps a
        // last-digit excess over 1 from making asin return NaN.
        const double dec = std::asin(std::clamp(z / norm, -1.0, 1.0)) * DEGREES_PER_RADIAN;
        stars.push_back({ra, dec, magnitudes[static_cast<std::size_t>(i)]});
    }
    return stars;
}

} // namespace korvelux::catalogue

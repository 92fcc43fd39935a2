// index_file_writer.cpp: an index file's three tables written through CFITSIO, the tree's bytes as they are.
#include "index_file_writer.h"

#include <fitsio.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace korvelux::test {

namespace {

// CFITSIO calls do nothing when handed a status that already holds an error, so several calls can
// share one status and be checked once: the first error is the one reported.
void check(int status, const char *what) {
    if (status == 0) return;
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    throw std::runtime_error(std::string("writing an index file: ") + what + ": " + text);
}

// A table of one column of raw rows: the tree's tables hold native bytes, which CFITSIO must not swap.
void rawTable(fitsfile *f, const char *name, const char *form, long rows, const std::vector<unsigned char> &bytes) {
    int status = 0;
    // CFITSIO takes these names as non-const pointers, hence the casts.
    char *types[] = {const_cast<char *>(name)};
    char *forms[] = {const_cast<char *>(form)};
    fits_create_tbl(f, BINARY_TBL, rows, 1, types, forms, nullptr, name, &status);
    check(status, name);
    // An empty table is still created, with no rows; only the write is skipped.
    if (!bytes.empty())
        fits_write_tblbytes(f, 1, 1, static_cast<long>(bytes.size()), const_cast<unsigned char *>(bytes.data()),
                            &status);
    check(status, name);
}

// Adds the value's bytes in this machine's order, with no padding between values.
template <typename T> void append(std::vector<unsigned char> &bytes, T value) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof raw);
    bytes.insert(bytes.end(), raw, raw + sizeof raw);
}

} // namespace

void writeIndexFile(const std::string &path, const std::vector<CatalogueStar> &stars) {
    // fits_create_file refuses a path that already exists.
    std::filesystem::remove(path);
    fitsfile *f = nullptr;
    int status = 0;
    fits_create_file(&f, path.c_str(), &status);
    check(status, "create");
    // An image without axes gives the primary header alone; the tables follow as extensions.
    fits_create_img(f, BYTE_IMG, 0, nullptr, &status);
    char endian[] = "04:03:02:01", bigEndian[] = "01:02:03:04";
    fits_update_key(f, TSTRING, "ENDIAN", std::endian::native == std::endian::little ? endian : bigEndian, nullptr,
                    &status);
    check(status, "primary header");

    // Unit vectors in the cube [-1, 1]^3, each axis on the whole range of a 32-bit integer.
    const double scale = std::numeric_limits<std::uint32_t>::max() / 2.0;
    // Seven rows of one double: the three lower bounds, the three upper bounds, then the scale,
    // 4294967295 / 2 = 2147483647.5.
    std::vector<unsigned char> range;
    for (double bound : {-1.0, -1.0, -1.0, 1.0, 1.0, 1.0, scale})
        append(range, bound);
    rawTable(f, "kdtree_range_stars", "1D", 7, range);

    std::vector<unsigned char> data;
    for (const CatalogueStar &s : stars) {
        const double ra = s.ra * M_PI / 180, dec = s.dec * M_PI / 180;
        // Maps -1 to 0 and 1 to 4294967295. A star at ra 0, dec 0 is the vector (1, 0, 0) and is
        // stored as 4294967295, 2147483648, 2147483648, the halves rounding up.
        for (double axis : {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)})
            append(data, static_cast<std::uint32_t>(std::lround((axis + 1.0) * scale)));
    }
    // Each row is one star's three 32-bit integers, 12 bytes.
    rawTable(f, "kdtree_data_stars", "3J", static_cast<long>(stars.size()), data);

    // Unlike the raw tables, this column goes through fits_write_col, which converts to the byte
    // order of FITS. Its rows follow the order of stars, so row i here belongs to row i of the
    // tree.
    char *types[] = {const_cast<char *>("MAG_VT")};
    char *forms[] = {const_cast<char *>("1E")};
    fits_create_tbl(f, BINARY_TBL, static_cast<long>(stars.size()), 1, types, forms, nullptr, "MAG_VT", &status);
    std::vector<float> magnitudes;
    for (const CatalogueStar &s : stars)
        magnitudes.push_back(s.magnitude);
    if (!magnitudes.empty())
        fits_write_col(f, TFLOAT, 1, 1, 1, static_cast<long>(magnitudes.size()), magnitudes.data(), &status);
    check(status, "MAG_VT");
    // Closing writes out what CFITSIO still buffers, so its status is checked too.
    fits_close_file(f, &status);
    check(status, "close");
}

} // namespace korvelux::test

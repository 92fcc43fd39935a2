// index_file_writer.h: a small astrometry.net index file of chosen stars, laid out as Debian's Tycho-2 ones are,
// for tests of the catalogue sky.
#pragma once

#include <string>
#include <vector>

namespace korvelux::test {

struct CatalogueStar {
    double ra, dec;  // degrees J2000
    float magnitude; // V
};

// Writes the stars as an index file's star tree (its range and its integer coordinates, in this machine's byte
// order, as the primary header's ENDIAN says) and its MAG_VT column. Throws std::runtime_error when it cannot.
void writeIndexFile(const std::string &path, const std::vector<CatalogueStar> &stars);

} // namespace korvelux::test

// index_stars.h: the stars of an astrometry.net index file, as the simulated rig's sky.
#pragma once

#include <string>
#include <vector>

namespace korvelux::catalogue {

struct IndexStar {
    double ra, dec, magnitude; // degrees J2000, V magnitude
};

// Every star of an index file (its star tree, in J2000 right ascension and declination, and its MAG_VT column):
// what astrometry.net's solver matches against, so a frame drawn from it can be solved with the same file.
// Throws std::runtime_error naming the file for one it cannot read or that is no index file.
std::vector<IndexStar> readIndexStars(const std::string &path);

} // namespace korvelux::catalogue

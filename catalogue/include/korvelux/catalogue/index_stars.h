// index_stars.h: the stars of an astrometry.net index file, as the simulated rig's sky.
#pragma once

#include "korvelux/client/library.h"

#include <optional>
#include <string>
#include <vector>

namespace korvelux::catalogue {

using SkyStar = client::SimulatedCamera::SkyStar;

// Every star of an index file (its star tree, in J2000 right ascension and declination, and its MAG_VT column):
// what astrometry.net's solver matches against, so a frame drawn from it can be solved with the same file.
// Throws std::runtime_error naming the file for one it cannot read or that is no index file.
std::vector<SkyStar> readIndexStars(const std::string &path);

// The index file the rig draws from: $KORVELUX_SKY_CATALOGUE where set, else the densest Tycho-2 index file that
// Debian's astrometry-data-tycho2-* packages installed under /usr/share/astrometry; nothing when there is none.
std::optional<std::string> defaultCatalogue();

} // namespace korvelux::catalogue

// catalogue_sky.h: the catalogue's stars handed to the simulated camera when its rig is on.
#pragma once

#include "korvelux/client/library.h"
#include "korvelux/client/simulation.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvelux::catalogue {

using SkyStar = client::SimulatedCamera::SkyStar;

// With the rig asked for, hands the stars of the catalogue file (or of defaultCatalogue() when none is named) to
// the simulated camera, which draws them while its rig is pointed; without a catalogue it keeps its seeded field.
// The stars handed over; 0 when nothing was. Throws std::runtime_error for a named file it cannot read, or when
// the catalogue reader is not installed.
std::size_t applyCatalogueSky(client::Library &library, const client::SimulationOptions &options,
                              const std::optional<std::string> &file = std::nullopt);

// Every star of an astrometry.net index file, read by the catalogue reader module installed with the library
// (readerModulePath). The module, and the FITS library it stands on, are loaded the first time a catalogue is
// read, so a program that never reads one needs neither. Throws std::runtime_error naming the file for one it
// cannot read, or the module when it is missing.
std::vector<SkyStar> readCatalogueStars(const client::Library &library, const std::string &path);

// Where the catalogue reader of this library is: korvelux/korvelux-catalogue.so in the library's own folder.
// Fixed by where the library was loaded from; nothing a caller, a file or the environment names.
std::string readerModulePath(const client::Library &library);

// The index file the rig draws from: $KORVELUX_SKY_CATALOGUE where set, else the densest Tycho-2 index file that
// Debian's astrometry-data-tycho2-* packages installed under /usr/share/astrometry; nothing when there is none.
std::optional<std::string> defaultCatalogue();

} // namespace korvelux::catalogue

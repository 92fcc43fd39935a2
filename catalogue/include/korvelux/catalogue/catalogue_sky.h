// catalogue_sky.h: the catalogue's stars handed to the simulated camera when its rig is on.
#pragma once

#include "korvelux/client/library.h"
#include "korvelux/client/simulation.h"

#include <cstddef>
#include <optional>
#include <string>

namespace korvelux::catalogue {

// With the rig asked for, hands the stars of the catalogue file (or of defaultCatalogue() when none is named) to
// the simulated camera, which draws them while its rig is pointed; without a catalogue it keeps its seeded field.
// The stars handed over; 0 when nothing was. Throws std::runtime_error for a named file it cannot read.
std::size_t applyCatalogueSky(client::Library &library, const client::SimulationOptions &options,
                              const std::optional<std::string> &file = std::nullopt);

} // namespace korvelux::catalogue

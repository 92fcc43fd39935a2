// cfa_pattern.h: the colour-filter pattern of a mosaic's first 2 x 2 cell, and where the sensor's cells start.
#pragma once

#include <string_view>

namespace korvelux::imaging {

// The colour-filter pattern of an image's first two rows and columns, named as FITS BAYERPAT writes it.
enum class CfaPattern { GRBG, RGGB, BGGR, GBRG };
std::string_view patternName(CfaPattern pattern);

// The sensor's mosaic is fixed to the sensor: even sensor rows are green, red; odd rows blue, green. This is the
// pattern of the 2 x 2 cell whose first site lies at a sensor column and row of these parities (0 or 1).
CfaPattern patternAt(unsigned columnParity, unsigned rowParity);
// The other way round: the parities of the sensor column and row where a 2 x 2 cell of this pattern starts. The red
// site is at sensor column parity 1, row parity 0, so it lies ((1 + column) % 2, row) into the cell.
struct CfaParities {
    unsigned column = 0, row = 0;
};
CfaParities sensorParitiesOf(CfaPattern pattern);

} // namespace korvelux::imaging

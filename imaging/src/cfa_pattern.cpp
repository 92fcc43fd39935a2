// cfa_pattern.cpp: the one table of the sensor's mosaic.
#include "korvelux/imaging/cfa_pattern.h"

namespace korvelux::imaging {

std::string_view patternName(CfaPattern pattern) {
    switch (pattern) {
    case CfaPattern::GRBG:
        return "GRBG";
    case CfaPattern::RGGB:
        return "RGGB";
    case CfaPattern::BGGR:
        return "BGGR";
    case CfaPattern::GBRG:
        return "GBRG";
    }
    return "GRBG";
}

namespace {
// Even rows green, red; odd rows blue, green.
constexpr CfaPattern CELLS[2][2] = {{CfaPattern::GRBG, CfaPattern::RGGB},
                                    {CfaPattern::BGGR, CfaPattern::GBRG}}; // [row][column]
} // namespace

CfaPattern patternAt(unsigned columnParity, unsigned rowParity) { return CELLS[rowParity & 1][columnParity & 1]; }

CfaParities sensorParitiesOf(CfaPattern pattern) {
    for (unsigned row = 0; row < 2; ++row)
        for (unsigned column = 0; column < 2; ++column)
            if (CELLS[row][column] == pattern) return {column, row};
    return {};
}

} // namespace korvelux::imaging

// frame_geometry.cpp: image sizes and the colour-filter pattern of a window and binning.
#include "korvelux/client/frame.h"

namespace korvelux::client {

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

CfaPattern patternAt(unsigned columnParity, unsigned rowParity) {
    static constexpr CfaPattern CELLS[2][2] = {{CfaPattern::GRBG, CfaPattern::RGGB},
                                               {CfaPattern::BGGR, CfaPattern::GBRG}}; // [row][column]
    return CELLS[rowParity & 1][columnParity & 1];
}

FrameGeometry geometryOf(const Window &window, unsigned binning) {
    FrameGeometry g;
    g.window = window;
    g.binning = binning == 2 ? 2 : 1;
    g.width = g.binning == 2 ? window.width / 2 : window.width;
    g.height = g.binning == 2 ? window.height / 2 : window.height;
    // The camera rounds the first column down to a whole cell of the readout (2 columns, 4 at binning 2) and
    // starts on the row asked for. A binned pixel has the colour of the sites it combines, two apart, so the
    // binned image keeps the pattern of its first sites.
    const unsigned firstSensorColumn = window.x & (g.binning == 2 ? ~3u : ~1u);
    g.pattern = patternAt(firstSensorColumn & 1, window.y & 1);
    return g;
}

} // namespace korvelux::client

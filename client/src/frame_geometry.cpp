// frame_geometry.cpp: image sizes and the colour-filter pattern of a window and binning.
#include "korvelux/client/frame.h"

namespace korvelux::client {

FrameGeometry geometryOf(const Window &window, unsigned binning) {
    FrameGeometry g;
    g.window = window;
    g.binning = binning == 2 ? 2 : 1;
    g.width = window.width / g.binning;
    g.height = window.height / g.binning;
    g.pattern = patternAt(window.x / g.binning, window.y / g.binning);
    return g;
}

CameraReadout readoutFor(const Window &window, unsigned binning) {
    CameraReadout r;
    if (binning == 2) {
        // In binned pixels: the image starts at (bx, by); the camera's window must start on a multiple of four
        // sensor columns and rows, i.e. an even binned pixel, so it starts up to one binned pixel earlier.
        const unsigned bx = window.x / 2, by = window.y / 2;
        r.cropColumns = bx % 2;
        r.cropRows = by % 2;
        r.width = window.width / 2 + r.cropColumns;
        r.height = window.height / 2 + r.cropRows;
        r.window = {(bx - r.cropColumns) * 2, (by - r.cropRows) * 2, r.width * 2, r.height * 2};
    } else {
        r.cropColumns = window.x % 2;
        r.width = window.width + r.cropColumns;
        r.height = window.height;
        r.window = {window.x - r.cropColumns, window.y, r.width, r.height};
    }
    return r;
}

} // namespace korvelux::client

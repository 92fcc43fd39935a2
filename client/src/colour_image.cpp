// colour_image.cpp: colour from a frame's mosaic with the driver's routine, lined up for the frame's pattern.
#include "entry_points.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/library.h"

#include <algorithm>
#include <cstring>

namespace korvelux::client {

ColourImage colourLayoutOf(const FrameGeometry &geometry) {
    // The routine takes a green/red first row, and takes column x of such a row as green when the width less x is
    // even, i.e. it wants green first when the width is even and red first when it is odd. A blue/green first
    // row is left out; a width of the wrong parity loses its last column, which keeps the first column in place.
    const CfaParities p = sensorParitiesOf(geometry.pattern);
    ColourImage image;
    image.firstRow = p.row;
    image.firstColumn = 0;
    const unsigned rows = geometry.height > p.row ? geometry.height - p.row : 0;
    unsigned columns = geometry.width;
    if (columns % 2 != p.column) columns = columns > 0 ? columns - 1 : 0;
    if (columns == 0 || rows < 2) return image;
    image.width = columns;
    image.height = rows - 1; // each output row pairs a row with the next
    return image;
}

ColourImage Frame::colour() const {
    ColourImage image = colourLayoutOf(geometry_);
    if (image.width == 0 || library_ == nullptr) return image;

    // The lined-up mosaic, rows packed to the colour width, and the one sample the routine reads past its end
    // (it feeds only the last column).
    const unsigned rows = image.height + 1;
    std::vector<std::uint8_t> mosaic(static_cast<std::size_t>(image.width) * rows + 1, 0);
    for (unsigned y = 0; y < rows; ++y) {
        const std::uint8_t *from =
            pixels_.data() + static_cast<std::size_t>(y + image.firstRow) * geometry_.width + image.firstColumn;
        std::memcpy(mosaic.data() + static_cast<std::size_t>(y) * image.width, from, image.width);
    }
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(image.width) * image.height * 3);
    library_->entryPoints().debayerImage(mosaic.data(), bgr.data(), image.width, rows);

    image.rgb.resize(bgr.size());
    for (std::size_t i = 0; i < bgr.size(); i += 3) {
        image.rgb[i + 0] = bgr[i + 2];
        image.rgb[i + 1] = bgr[i + 1];
        image.rgb[i + 2] = bgr[i + 0];
    }
    return image;
}

} // namespace korvelux::client

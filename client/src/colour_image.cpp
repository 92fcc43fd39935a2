// colour_image.cpp: colour from a frame's mosaic, lined up for the frame's pattern and made in one pass straight into
// the image's bytes.
#include "korvelux/client/frame.h"
#include "mosaic_colour.h"

#include <stdexcept>
#include <string>

namespace korvelux::client {

namespace {

// The frame's rows as the colour rule takes them, where they lie.
LinedMosaic linedMosaicOf(std::span<const std::uint8_t> pixels, const FrameGeometry &geometry,
                          const ColourImage &image) {
    LinedMosaic m;
    m.first = pixels.data() + static_cast<std::size_t>(image.firstRow) * geometry.width + image.firstColumn;
    m.stride = geometry.width;
    m.width = image.width;
    m.rows = static_cast<std::size_t>(image.height) + 1;
    return m;
}

} // namespace

ColourImage colourLayoutOf(const FrameGeometry &geometry) {
    // The rule takes a green/red first row, and takes column x of such a row as green when the width less x is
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

ColourImage Frame::colour(ColourLayout layout) const {
    ColourImage image;
    colourInto(image, layout);
    return image;
}

void Frame::colourInto(ColourImage &image, ColourLayout layout) const {
    const ColourImage placed = colourLayoutOf(geometry_);
    image.width = placed.width;
    image.height = placed.height;
    image.firstColumn = placed.firstColumn;
    image.firstRow = placed.firstRow;
    image.layout = layout;
    // Every byte is written below: the resize leaves new ones unwritten.
    image.rgb.resize(colourBytesOf(geometry_));
    colourInto(image.rgb, layout);
}

void Frame::colourInto(std::span<std::uint8_t> bytes, ColourLayout layout) const {
    const ColourImage image = colourLayoutOf(geometry_);
    if (bytes.size() != colourBytesOf(geometry_))
        throw std::invalid_argument("a colour image of this frame takes " + std::to_string(colourBytesOf(geometry_)) +
                                    " bytes, not " + std::to_string(bytes.size()));
    if (bytes.empty()) return;
    const LinedMosaic mosaic = linedMosaicOf(pixels_, geometry_, image);
    if (layout == ColourLayout::Interleaved) {
        colourInterleaved(mosaic, bytes.data());
        return;
    }
    // FITS keeps red's plane first.
    const std::size_t plane = static_cast<std::size_t>(image.width) * image.height;
    colourPlanes(mosaic, bytes.data(), bytes.data() + plane, bytes.data() + 2 * plane);
}

std::size_t colourBytesOf(const FrameGeometry &geometry) {
    const ColourImage image = colourLayoutOf(geometry);
    return std::size_t{3} * image.width * image.height;
}

} // namespace korvelux::client

// colour_image.cpp: colour from a frame's mosaic with the driver's routine, lined up for the frame's pattern, made
// band by band straight into the image's bytes.
#include "entry_points.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/library.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvelux::client {

namespace {

// Output rows made per call of the routine. Even: the routine takes the first of each pair of rows by its parity,
// so a band must start on an even output row to pair the rows as one call over the whole image would.
constexpr unsigned BAND_ROWS = 16;

struct Mosaic {
    const std::uint8_t *pixels;
    unsigned width, height; // of the raw image
};

// Makes the colour of image (placed by colourLayoutOf) a band of output rows at a time and hands each band's blue,
// green, red rows to take(firstRow, rows, bgr). A band's source rows are read where they lie in the frame when the
// colour width is the frame's; otherwise, and for the last band (whose routine reads one sample past the rows it is
// given, which one call over the whole image finds as 0 after the lined-up mosaic), they are lined up in a
// band-sized buffer first. Output is thus byte for byte that of one call over the lined-up mosaic.
template <class Take>
void reconstructInBands(const EntryPoints &e, const Mosaic &mosaic, const ColourImage &image, Take take) {
    const std::size_t columns = image.width;
    std::vector<std::uint8_t> lined((BAND_ROWS + 1) * columns + 1);
    std::vector<std::uint8_t> bgr(std::size_t{BAND_ROWS} * columns * 3);
    const auto sourceRow = [&](unsigned y) {
        return mosaic.pixels + static_cast<std::size_t>(y + image.firstRow) * mosaic.width + image.firstColumn;
    };
    // Lined-up rows below the colour rows: one more than the output rows.
    const unsigned liningRows = image.height + 1;
    for (unsigned first = 0; first < image.height; first += BAND_ROWS) {
        const unsigned rows = std::min(BAND_ROWS, image.height - first);
        const bool last = first + rows == image.height;
        const std::uint8_t *source = sourceRow(first);
        if (columns != mosaic.width || last) {
            for (unsigned y = 0; y <= rows; ++y)
                std::memcpy(lined.data() + y * columns, sourceRow(first + y), columns);
            // The sample after the band's rows: the first of the next lined-up row, or 0 past the last.
            const unsigned next = first + rows + 1;
            lined[(rows + 1) * columns] = next < liningRows ? *sourceRow(next) : 0;
            source = lined.data();
        }
        e.debayerImage(source, bgr.data(), image.width, rows + 1);
        take(first, rows, bgr.data());
    }
}

} // namespace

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
    const std::size_t planeSize = static_cast<std::size_t>(image.width) * image.height;
    image.rgb.resize(planeSize * 3);
    if (image.width == 0 || library_ == nullptr) {
        image.rgb.clear();
        return;
    }
    const Mosaic mosaic{pixels_.data(), geometry_.width, geometry_.height};
    std::uint8_t *out = image.rgb.data();
    if (layout == ColourLayout::Interleaved) {
        reconstructInBands(library_->entryPoints(), mosaic, image,
                           [&](unsigned first, unsigned rows, const std::uint8_t *bgr) {
                               std::uint8_t *rgb = out + static_cast<std::size_t>(first) * image.width * 3;
                               const std::size_t bytes = static_cast<std::size_t>(rows) * image.width * 3;
                               for (std::size_t i = 0; i < bytes; i += 3) {
                                   rgb[i + 0] = bgr[i + 2];
                                   rgb[i + 1] = bgr[i + 1];
                                   rgb[i + 2] = bgr[i + 0];
                               }
                           });
        return;
    }
    // The routine gives blue, green, red; FITS keeps red's plane first.
    std::uint8_t *const red = out, *const green = out + planeSize, *const blue = out + 2 * planeSize;
    reconstructInBands(library_->entryPoints(), mosaic, image,
                       [&](unsigned first, unsigned rows, const std::uint8_t *bgr) {
                           const std::size_t start = static_cast<std::size_t>(first) * image.width;
                           const std::size_t pixels = static_cast<std::size_t>(rows) * image.width;
                           for (std::size_t i = 0; i < pixels; ++i) {
                               blue[start + i] = bgr[3 * i + 0];
                               green[start + i] = bgr[3 * i + 1];
                               red[start + i] = bgr[3 * i + 2];
                           }
                       });
}

} // namespace korvelux::client

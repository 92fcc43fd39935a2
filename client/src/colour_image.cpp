// colour_image.cpp: colour from a frame's mosaic with the driver's routine, lined up for the frame's pattern, made
// band by band straight into the image's bytes.
#include "colour_bytes.h"
#include "entry_points.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/library.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace korvelux::client {

namespace {

// Output rows made per call of the routine. Even: the routine takes the first of each pair of rows by its parity,
// so a band must start on an even output row to pair the rows as one call over the whole image would.
constexpr unsigned BAND_ROWS = 4;

struct Mosaic {
    const std::uint8_t *pixels;
    unsigned width, height; // of the raw image
};

// Makes the colour of image (placed by colourLayoutOf) a band of output rows at a time, the routine's blue, green, red
// written to place(firstRow) (nullptr: a band-sized buffer of its own), and hands each band to take(firstRow, rows,
// bgr) while it is still in the processor's cache. A band's source rows are read where they lie in the frame when the
// colour width is the frame's; otherwise, and for the last band (whose routine reads one sample past the rows it is
// given, which one call over the whole image finds as 0 after the lined-up mosaic), they are lined up in a
// band-sized buffer first. Output is thus byte for byte that of one call over the lined-up mosaic.
template <class Place, class Take>
void reconstructInBands(const EntryPoints &e, const Mosaic &mosaic, const ColourImage &image, Place place, Take take) {
    const std::size_t columns = image.width;
    std::vector<std::uint8_t> lined((BAND_ROWS + 1) * columns + 1);
    PixelBytes bgr;
    if (place(0) == nullptr) bgr.resize(std::size_t{BAND_ROWS} * columns * 3);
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
        std::uint8_t *const band = place(first);
        std::uint8_t *const written = band != nullptr ? band : bgr.data();
        e.debayerImage(source, written, image.width, rows + 1);
        take(first, rows, written);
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
    if (image.width == 0 || library_ == nullptr) {
        image.rgb.clear();
        return;
    }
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
    if (library_ == nullptr) { // a frame no camera took has no routine to make its colour
        std::fill(bytes.begin(), bytes.end(), 0);
        return;
    }
    const Mosaic mosaic{pixels_.data(), geometry_.width, geometry_.height};
    std::uint8_t *out = bytes.data();
    if (layout == ColourLayout::Interleaved) {
        // Straight into the image, each band's red and blue swapped in place while the band is in the cache.
        reconstructInBands(
            library_->entryPoints(), mosaic, image,
            [&](unsigned first) { return out + static_cast<std::size_t>(first) * image.width * 3; },
            [&](unsigned, unsigned rows, std::uint8_t *band) {
                swapRedAndBlue(band, static_cast<std::size_t>(rows) * image.width);
            });
        return;
    }
    // The routine gives blue, green, red; FITS keeps red's plane first.
    const std::size_t planeSize = static_cast<std::size_t>(image.width) * image.height;
    std::uint8_t *const red = out, *const green = out + planeSize, *const blue = out + 2 * planeSize;
    reconstructInBands(
        library_->entryPoints(), mosaic, image, [](unsigned) { return nullptr; },
        [&](unsigned first, unsigned rows, const std::uint8_t *bgr) {
            const std::size_t start = static_cast<std::size_t>(first) * image.width;
            planesFromBgr(bgr, red + start, green + start, blue + start, static_cast<std::size_t>(rows) * image.width);
        });
}

std::size_t colourBytesOf(const FrameGeometry &geometry) {
    const ColourImage image = colourLayoutOf(geometry);
    return std::size_t{3} * image.width * image.height;
}

} // namespace korvelux::client

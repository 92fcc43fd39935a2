// mosaic_colour.h: colour from a frame's mosaic in one pass, straight into red, green, blue per pixel or into three
// planes, byte for byte what the driver's colour routine gives for the same lined-up mosaic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace korvelux::client {

// The rows of a mosaic lined up as the driver's routine takes it (a green/red first row, green where the colour
// width less the column is even), where they lie in the frame: rows may be longer than the colour is wide.
// Output row i (0 to rows - 2) is made from lined-up rows i and i + 1. The last column of a row takes, as the
// routine does over one compact buffer, the first sample of the next lined-up row, and 0 past the last one.
struct LinedMosaic {
    const std::uint8_t *first = nullptr; // sample (0, 0)
    std::size_t stride = 0;              // samples from the start of one row to the next
    std::size_t width = 0;               // colour columns; each row holds at least this many samples
    std::size_t rows = 0;                // lined-up rows: one more than the colour rows

    const std::uint8_t *row(std::size_t y) const { return first + y * stride; }
    // The sample the routine finds after row y's last column.
    std::uint8_t after(std::size_t y) const { return y + 1 < rows ? *row(y + 1) : 0; }
    std::size_t colourRows() const { return rows > 0 ? rows - 1 : 0; }
};

// width * colourRows() pixels of red, green, blue at rgb.
void colourInterleaved(const LinedMosaic &mosaic, std::uint8_t *rgb);
// The same as three planes of width * colourRows() bytes each.
void colourPlanes(const LinedMosaic &mosaic, std::uint8_t *red, std::uint8_t *green, std::uint8_t *blue);

namespace scalar {

struct Rgb {
    std::uint8_t red, green, blue;
};

// The rule of one pixel, with all arithmetic in 32 bits: red gets a gain of 9/8, green is the floor of the mean of
// its two samples, and every channel saturates at 255.
inline Rgb colourOf(std::uint32_t blue, std::uint32_t greenSum, std::uint32_t red) {
    red += red >> 3;
    return {static_cast<std::uint8_t>(std::min(red, 255u)), static_cast<std::uint8_t>(std::min(greenSum >> 1, 255u)),
            static_cast<std::uint8_t>(std::min(blue, 255u))};
}

// Output row i pairs lined-up rows i and i + 1: a is the one of even index, b the one of odd index.
inline std::size_t evenRowOf(std::size_t i) { return i % 2 == 0 ? i : i + 1; }
inline std::size_t oddRowOf(std::size_t i) { return i % 2 == 0 ? i + 1 : i; }

// Pixels [from, width) of the output row of rows a and b, handed to put(x, colour). The pattern of a pixel follows
// how many pixels still come after it in the row (odd or even), not its column; the last one reads the samples
// after the rows' ends.
template <class Put>
inline void colourRow(const std::uint8_t *a, const std::uint8_t *b, std::uint8_t aAfter, std::uint8_t bAfter,
                      std::size_t from, std::size_t width, Put put) {
    for (std::size_t x = from; x < width; ++x) {
        const std::uint32_t a0 = a[x], b0 = b[x];
        const std::uint32_t a1 = x + 1 < width ? a[x + 1] : aAfter, b1 = x + 1 < width ? b[x + 1] : bAfter;
        const bool oddToCome = (width - 1 - x) % 2 == 1;
        put(x, oddToCome ? colourOf(b0, a0 + b1, a1) : colourOf(b1, b0 + a1, a0));
    }
}

// Where each pixel's three bytes go.
struct Interleaved {
    std::uint8_t *rgb;
    void operator()(std::size_t x, Rgb c) const {
        rgb[3 * x] = c.red;
        rgb[3 * x + 1] = c.green;
        rgb[3 * x + 2] = c.blue;
    }
};
struct Planes {
    std::uint8_t *red, *green, *blue;
    void operator()(std::size_t x, Rgb c) const {
        red[x] = c.red;
        green[x] = c.green;
        blue[x] = c.blue;
    }
};

// Every output row, one pixel at a time: all of the portable build and of a one-lane target. rowOut(i) gives the
// Put of output row i.
template <class RowOut> inline void colourFrame(const LinedMosaic &m, RowOut rowOut) {
    for (std::size_t i = 0; i < m.colourRows(); ++i) {
        const std::size_t ea = evenRowOf(i), ob = oddRowOf(i);
        colourRow(m.row(ea), m.row(ob), m.after(ea), m.after(ob), 0, m.width, rowOut(i));
    }
}

} // namespace scalar

} // namespace korvelux::client

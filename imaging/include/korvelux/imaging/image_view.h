// image_view.h: an 8-bit image's pixels where they lie, with what a reader needs to walk them: the one image type
// every conversion, writer, encoder and metric takes.
#pragma once

#include "korvelux/imaging/cfa_pattern.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvelux::imaging {

// The brightest value of a pixel: every image here has 8 bits per sample.
inline constexpr unsigned MAX_ADU = 255;

// How a colour image's bytes lie: red, green, blue per pixel, or a whole plane of red, then of green, then of blue
// (as FITS keeps colour).
enum class ColourLayout { Interleaved, Planes };

// Rows top to bottom. One byte per pixel (a raw mosaic, with its pattern, or grey) or three (red, green, blue, per
// pixel or as three planes). The view owns nothing: the pixels stay where they are.
struct ImageView {
    std::span<const std::uint8_t> pixels;
    unsigned width = 0;
    unsigned height = 0;
    // Bytes from the start of one row to the next (of one plane, for planes); 0 when the rows follow each other.
    std::size_t stride = 0;
    unsigned channels = 1;
    ColourLayout layout = ColourLayout::Interleaved; // of three channels
    std::optional<CfaPattern> pattern;               // of a raw mosaic's first pixel; none for grey or colour

    // The bytes of one row's samples (of one plane, for planes).
    std::size_t rowBytes() const { return std::size_t{width} * (layout == ColourLayout::Planes ? 1 : channels); }
    std::size_t rowStride() const { return stride != 0 ? stride : rowBytes(); }
    bool packed() const { return rowStride() == rowBytes(); }
    std::size_t planeCount() const { return layout == ColourLayout::Planes ? channels : 1; }
    // Whether pixels holds every row the geometry says.
    bool complete() const {
        if (width == 0 || height == 0) return true;
        return pixels.size() >= (planeCount() * height - 1) * rowStride() + rowBytes();
    }
    const std::uint8_t *row(unsigned y, unsigned plane = 0) const {
        return pixels.data() + (std::size_t{plane} * height + y) * rowStride();
    }
};

// A raw mosaic of width x height bytes, row after row.
inline ImageView mosaicView(std::span<const std::uint8_t> pixels, unsigned width, unsigned height,
                            std::optional<CfaPattern> pattern = std::nullopt) {
    ImageView view;
    view.pixels = pixels;
    view.width = width;
    view.height = height;
    view.pattern = pattern;
    return view;
}

// Red, green, blue, in the layout given, rows one after the other.
inline ImageView colourView(std::span<const std::uint8_t> pixels, unsigned width, unsigned height,
                            ColourLayout layout = ColourLayout::Interleaved) {
    ImageView view;
    view.pixels = pixels;
    view.width = width;
    view.height = height;
    view.channels = 3;
    view.layout = layout;
    return view;
}

} // namespace korvelux::imaging

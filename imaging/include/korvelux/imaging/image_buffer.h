// image_buffer.h: an image that owns its pixels and lends them out as an ImageView.
#pragma once

#include "korvelux/imaging/image_bytes.h"
#include "korvelux/imaging/image_view.h"

namespace korvelux::imaging {

// Rows top to bottom, one after the other; one byte per pixel (grey, or a raw mosaic with its pattern) or three
// (red, green, blue, per pixel or as three planes). What it says of its pixels is what its view says.
struct ImageBuffer {
    unsigned width = 0;
    unsigned height = 0;
    unsigned channels = 1;
    ImageBytes pixels;
    ColourLayout layout = ColourLayout::Interleaved;  // of three channels
    std::optional<CfaPattern> pattern = std::nullopt; // of a raw mosaic's first pixel; none for grey or colour

    ImageView view() const {
        ImageView v;
        v.pixels = pixels;
        v.width = width;
        v.height = height;
        v.channels = channels;
        v.layout = layout;
        v.pattern = pattern;
        return v;
    }
    // NOLINTNEXTLINE(google-explicit-constructor): where an image is read, its view is what is read.
    operator ImageView() const { return view(); }
};

} // namespace korvelux::imaging

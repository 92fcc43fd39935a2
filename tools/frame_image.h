// frame_image.h: one captured frame as the file writers take it: pixels and what is known about how they were taken.
#pragma once

#include "korvelux/client/frame.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvelux::tool {

// Rows top to bottom; one byte per pixel (grey or raw mosaic) or three (red, green, blue, per pixel or as three
// planes).
struct FrameImage {
    unsigned width = 0;
    unsigned height = 0;
    unsigned channels = 1;
    client::PixelBytes pixels;
    client::ColourLayout layout = client::ColourLayout::Interleaved;
    std::optional<client::CfaPattern> pattern = std::nullopt; // of a raw mosaic's first pixel; none for grey or colour

    // NOLINTNEXTLINE(google-explicit-constructor): every image is a view of itself.
    operator imaging::ImageView() const {
        imaging::ImageView view;
        view.pixels = pixels;
        view.width = width;
        view.height = height;
        view.channels = channels;
        view.layout = layout;
        view.pattern = pattern;
        return view;
    }
};

// An image's pixels where they already lie (a FrameImage, a frame's own mosaic), as the file writers take them:
// no writer needs a copy of its own.
using imaging::ImageView;

// How the frame was taken, as it came with it, and its place in the run.
struct FrameInfo {
    imaging::FrameFacts facts;
    unsigned frameNumber = 1; // in this run, from 1
};

// The library delivers colour as blue, green, red per pixel.
FrameImage rgbFromBgr(const std::uint8_t *bgr, unsigned width, unsigned height);

using client::isoUtcMilliseconds;

} // namespace korvelux::tool

// frame_image.h: one captured frame as the file writers take it: pixels and what is known about how they were taken.
#pragma once

#include "korvelux/client/frame.h"

#include "korvelux/client/simulation.h"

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
    std::vector<std::uint8_t> pixels;
    client::ColourLayout layout = client::ColourLayout::Interleaved;

    // NOLINTNEXTLINE(google-explicit-constructor): every image is a view of itself.
    operator imaging::ImageView() const {
        imaging::ImageView view;
        view.pixels = pixels;
        view.width = width;
        view.height = height;
        view.channels = channels;
        view.layout = layout;
        return view;
    }
};

// An image's pixels where they already lie (a FrameImage, a frame's own mosaic), as the file writers take them:
// no writer needs a copy of its own.
using imaging::ImageView;

struct FrameInfo {
    unsigned exposureMs = 0;
    unsigned binning = 1;
    std::array<unsigned, 3> gainPercent{};
    unsigned frameNumber = 1; // in this run, from 1
    std::chrono::system_clock::time_point exposureStart;
    std::optional<client::CfaPattern> pattern; // of a raw mosaic frame's first pixel; none for colour
    std::optional<client::RigOptics> optics;   // the simulated rig's telescope; none off the rig
};

// The library delivers colour as blue, green, red per pixel.
FrameImage rgbFromBgr(const std::uint8_t *bgr, unsigned width, unsigned height);

using client::isoUtcMilliseconds;

} // namespace korvelux::tool

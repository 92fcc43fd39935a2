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
};

// An image's pixels where they already lie (a FrameImage, a frame's own mosaic), as the file writers take them:
// no writer needs a copy of its own.
struct ImageView {
    unsigned width = 0;
    unsigned height = 0;
    unsigned channels = 1;
    const std::uint8_t *pixels = nullptr;
    client::ColourLayout layout = client::ColourLayout::Interleaved;

    ImageView() = default;
    ImageView(unsigned w, unsigned h, unsigned c, const std::uint8_t *p,
              client::ColourLayout l = client::ColourLayout::Interleaved)
        : width(w), height(h), channels(c), pixels(p), layout(l) {}
    // NOLINTNEXTLINE(google-explicit-constructor): every image is a view of itself.
    ImageView(const FrameImage &image)
        : width(image.width), height(image.height), channels(image.channels), pixels(image.pixels.data()),
          layout(image.layout) {}
};

struct FrameInfo {
    unsigned exposureMs = 0;
    unsigned binning = 1;
    std::array<unsigned, 3> gainPercent{};
    unsigned frameNumber = 1; // in this run, from 1
    std::chrono::system_clock::time_point exposureStart;
    std::optional<client::CfaPattern> pattern; // of a raw mosaic frame's first pixel; none for colour
};

// The library delivers colour as blue, green, red per pixel.
FrameImage rgbFromBgr(const std::uint8_t *bgr, unsigned width, unsigned height);

using client::isoUtcMilliseconds;

} // namespace korvelux::tool

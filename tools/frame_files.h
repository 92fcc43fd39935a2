// frame_files.h: one captured frame made ready for its files and written in every format asked for, each file
// complete before it gets its name.
#pragma once

#include "frame_image.h"
#include "tool_options.h"

#include <optional>
#include <string>
#include <vector>

namespace korvelux::tool {

struct CapturedFrame {
    client::Frame frame; // as the camera delivered it: every file of the mosaic is written from its own bytes
    ImageBuffer raw;     // a mosaic given without a camera frame (the writer's tests); empty otherwise
    std::optional<client::ColourImage> colour;       // red, green, blue per pixel, for PNG, when colour was asked for
    std::optional<client::ColourImage> colourPlanes; // the same as three planes, for FITS
    FrameInfo info;

    // The mosaic where it lies: raw when given, else the frame's own.
    ImageView mosaic() const;
};

// The frame as the writers take it: the frame itself, and its colour made straight in the layout each format
// writes (planes for FITS, pixel by pixel for PNG) when colour was asked for.
CapturedFrame collectFrame(client::Frame &&frame, const CaptureOptions &options, unsigned frameNumber);

// Writes the per-frame files (every format but SER) and returns their paths in the order written; on failure
// returns nothing with a message in error. A file not yet renamed into place
// when interrupted() turns true is removed, and nothing more is written.
std::optional<std::vector<std::string>> writeFrameFiles(const CapturedFrame &frame, const CaptureOptions &options,
                                                        std::string &error);

} // namespace korvelux::tool

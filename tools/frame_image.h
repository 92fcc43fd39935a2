// frame_image.h: one captured frame as the file writers take it: pixels and what is known about how they were taken.
#pragma once

#include "korvelux/client/frame.h"
#include "korvelux/imaging/image_buffer.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvelux::tool {

// An image's pixels where they already lie (a frame's own mosaic, its colour image, an image buffer), as the file
// writers take them: no writer needs a copy of its own.
using imaging::ImageView;
// An image that owns its pixels, for one that is not a frame's (the writers' tests).
using imaging::ImageBuffer;

// How the frame was taken, as it came with it, and its place in the run.
struct FrameInfo {
    imaging::FrameFacts facts;
    unsigned frameNumber = 1; // in this run, from 1
};

using client::isoUtcMilliseconds;

} // namespace korvelux::tool

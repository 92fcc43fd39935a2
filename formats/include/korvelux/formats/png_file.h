// png_file.h: an image written as an 8-bit grey or RGB PNG file.
#pragma once

#include "korvelux/imaging/image_view.h"

#include <string>

namespace korvelux::formats {

// Creates path, failing if it exists; false with a message in error.
// One channel, or three per pixel (interleaved).
bool writePng(const std::string &path, const imaging::ImageView &image, std::string &error);

} // namespace korvelux::formats

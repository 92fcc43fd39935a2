// png_writer.h: writes a frame as an 8-bit grey or RGB PNG file.
#pragma once

#include "frame_image.h"

#include <string>

namespace korvelux::tool {

// Creates path, failing if it exists; false with a message in error.
bool writePng(const std::string &path, const ImageView &image, std::string &error);

} // namespace korvelux::tool

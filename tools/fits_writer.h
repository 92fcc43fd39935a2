// fits_writer.h: writes a frame as a FITS file with the keywords astronomy software reads.
#pragma once

#include "frame_image.h"

#include <string>

namespace korvelux::tool {

// Grey or raw mosaic: an 8-bit 2-D image (BITPIX 8) with BAYERPAT for the
// mosaic. Colour: an 8-bit cube of three planes, red, green, blue (NAXIS3 = 3),
// written straight from an image that holds planes.
// Creates path, failing if it exists; false with a message in error.
bool writeFits(const std::string &path, const ImageView &image, const FrameInfo &info, std::string &error);

} // namespace korvelux::tool

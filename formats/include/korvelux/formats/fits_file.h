// fits_file.h: an image written as a FITS file, through CFITSIO, as the tool and the Python module write it.
#pragma once

#include "korvelux/formats/fits_header.h"
#include "korvelux/imaging/image_view.h"

#include <string>

namespace korvelux::formats {

// One channel as an 8-bit 2-D image (BITPIX 8); three as an 8-bit cube of three planes, red, green, blue
// (NAXIS3 = 3). Creates path, failing if it exists; false with a message in error (the system's own words for a
// write it refused, such as a full disk), and a file it created but could not write whole is removed.
bool writeFitsFile(const std::string &path, const imaging::ImageView &image, const FitsHeader &header,
                   std::string &error);

// With the header a frame's facts give: a raw mosaic with its pattern, or the colour cube (written from the image's
// own bytes when they are planes).
bool writeFitsFile(const std::string &path, const imaging::ImageView &image, const imaging::FrameFacts &facts,
                   std::string &error, FrameType type = FrameType::Light);

// Adds or replaces the header's keywords in a FITS file another program opened (CFITSIO's fitsfile); CFITSIO's
// status as it returns.
int applyFitsHeader(void *fitsFile, const FitsHeader &header);

} // namespace korvelux::formats

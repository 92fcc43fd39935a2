// fits_file.h: a frame written as a FITS file, through CFITSIO, as the tool and the Python module write it.
#pragma once

#include "korvelux/client/fits_header.h"
#include "korvelux/client/frame.h"

#include <cstdint>
#include <string>

namespace korvelux::client {

// Rows top to bottom; one byte per pixel (a mosaic or grey) or three (red, green, blue), the three either per
// pixel or as three planes.
struct FitsImage {
    unsigned width = 0;
    unsigned height = 0;
    unsigned channels = 1;
    const std::uint8_t *pixels = nullptr;
    ColourLayout layout = ColourLayout::Interleaved; // of three channels
};

// One channel as an 8-bit 2-D image (BITPIX 8); three as an 8-bit cube of three planes, red, green, blue
// (NAXIS3 = 3). Creates path, failing if it exists; false with a message in error (the system's own words for a
// write it refused, such as a full disk), and a file it created but could not write whole is removed.
bool writeFitsFile(const std::string &path, const FitsImage &image, const FitsHeader &header, std::string &error);

// The frame's raw mosaic with its pattern, or, given its colour image, the colour cube (written from the image's
// own bytes when they are planes).
bool writeFitsFile(const std::string &path, const Frame &frame, std::string &error,
                   const ColourImage *colour = nullptr);

// Adds or replaces the header's keywords in a FITS file another program opened (CFITSIO's fitsfile); CFITSIO's
// status as it returns.
int applyFitsHeader(void *fitsFile, const FitsHeader &header);

} // namespace korvelux::client

// image_files.h: reads back what the tool wrote: FITS through CFITSIO, PNG through libpng.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvelux::tool::test {

struct FitsContents {
    int status = 0; // CFITSIO status of the read; 0 when it worked
    int bitpix = 0;
    std::vector<long> axes;
    std::map<std::string, std::string> keywords; // values as written, strings without quotes
    std::vector<std::uint8_t> pixels;            // in file order
};
FitsContents readFits(const std::string &path);

struct PngContents {
    bool ok = false;
    unsigned width = 0;
    unsigned height = 0;
    int colourType = -1; // PNG_COLOR_TYPE_*
    int bitDepth = 0;
    std::vector<std::uint8_t> pixels; // rows top to bottom
};
PngContents readPng(const std::string &path);

} // namespace korvelux::tool::test

// fits_writer.cpp: the tool's frames as FITS, with the client layer's header and writer.
#include "fits_writer.h"

#include "korvelux/client/fits_file.h"

namespace korvelux::tool {

bool writeFits(const std::string &path, const ImageView &image, const FrameInfo &info, std::string &error) {
    client::FitsFrameFacts facts;
    facts.exposureMs = info.exposureMs;
    facts.binning = info.binning;
    facts.gainPercent = info.gainPercent;
    facts.startUtc = info.exposureStart;
    if (image.channels == 1) facts.pattern = info.pattern;
    return client::writeFitsFile(
        path, client::FitsImage{image.width, image.height, image.channels, image.pixels, image.layout},
        client::fitsHeaderOf(facts), error);
}

} // namespace korvelux::tool

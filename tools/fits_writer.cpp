// fits_writer.cpp: the tool's frames as FITS, with the file formats' header and writer.
#include "fits_writer.h"

#include "korvelux/formats/fits_file.h"

namespace korvelux::tool {

bool writeFits(const std::string &path, const ImageView &image, const FrameInfo &info, std::string &error) {
    imaging::FrameFacts facts;
    facts.exposureMs = info.exposureMs;
    facts.binning = info.binning;
    facts.gainPercent = info.gainPercent;
    facts.startUtc = info.exposureStart;
    const auto pattern = image.channels == 1 ? info.pattern : std::nullopt;
    return formats::writeFitsFile(path, image, formats::fitsHeaderOf(facts, pattern), error);
}

} // namespace korvelux::tool

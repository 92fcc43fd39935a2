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
    formats::FitsHeader header = formats::fitsHeaderOf(facts, pattern);
    if (info.optics) {
        // What a plate solver takes its hints from: the scale from the focal length and pixel pitch, the pointing.
        const auto add = [&](const char *name, double value, const char *comment) {
            header.keywords.push_back(formats::FitsKeyword{name, value, comment});
        };
        const double pitch = info.optics->pixelSizeUm * info.binning;
        add("FOCALLEN", info.optics->focalLengthMm, "[mm] telescope focal length");
        add("XPIXSZ", pitch, "[um] pixel size in width, binning included");
        add("YPIXSZ", pitch, "[um] pixel size in height, binning included");
        if (info.optics->ra && info.optics->dec) {
            add("RA", *info.optics->ra, "[deg] telescope pointing, J2000");
            add("DEC", *info.optics->dec, "[deg] telescope pointing, J2000");
        }
    }
    return formats::writeFitsFile(path, image, header, error);
}

} // namespace korvelux::tool

// fits_header.cpp: a frame's FITS keywords.
#include "korvelux/client/fits_header.h"

namespace korvelux::client {

namespace {

// FRAME as INDI names the types, IMAGETYP as most capture programs write it.
const char *frameName(FrameType type) {
    // No default case: Light leaves the switch and shares the final return with a value outside
    // the enumerators.
    switch (type) {
    case FrameType::Bias:
        return "Bias";
    case FrameType::Dark:
        return "Dark";
    case FrameType::Flat:
        return "Flat Field";
    case FrameType::Light:
        break;
    }
    return "Light";
}

const char *imageTypeName(FrameType type) {
    switch (type) {
    case FrameType::Bias:
        return "Bias Frame";
    case FrameType::Dark:
        return "Dark Frame";
    case FrameType::Flat:
        return "Flat Frame";
    case FrameType::Light:
        break;
    }
    return "Light Frame";
}

} // namespace

// The frame type is not copied from the frame: f.type keeps its initial value until the caller
// sets it.
FitsFrameFacts fitsFactsOf(const Frame &frame, FitsContent content) {
    FitsFrameFacts f;
    f.exposureMs = frame.exposureMs();
    f.binning = frame.geometry().binning;
    f.gainPercent = frame.gainPercent();
    f.startUtc = frame.startUtc();
    // Only a mosaic still needs its colours worked out. For other content the pattern stays empty,
    // and fitsHeaderOf then writes none of the three BAYER keywords.
    if (content == FitsContent::Mosaic) f.pattern = frame.geometry().pattern;
    return f;
}

FitsHeader fitsHeaderOf(const FitsFrameFacts &f, std::string_view instrument) {
    FitsHeader h;
    // The calls below build the string, long or double themselves, so the variant holds the
    // intended kind and a whole number such as the binning stays an integer.
    const auto add = [&](const char *name, std::variant<std::string, long, double> value, const char *comment) {
        h.keywords.push_back(FitsKeyword{name, std::move(value), comment});
    };
    const auto &gains = f.gainPercent;
    add("INSTRUME", std::string(instrument), "camera");
    // Milliseconds divided by a double keep their fraction: 1500 ms is written as 1.5.
    add("EXPTIME", f.exposureMs / 1000.0, "[s] exposure time");
    add("DATE-OBS", isoUtcMilliseconds(f.startUtc), "UTC start of the exposure");
    add("XBINNING", static_cast<long>(f.binning), "binning factor in width");
    add("YBINNING", static_cast<long>(f.binning), "binning factor in height");
    // GAIN holds one number, so green's stands for all three; the comment added at the end gives
    // the others when they differ.
    add("GAIN", static_cast<long>(gains[1]), "[%] sensor gain");
    add("FRAME", std::string(frameName(f.type)), "frame type");
    add("IMAGETYP", std::string(imageTypeName(f.type)), "type of image");
    add("ROWORDER", std::string("TOP-DOWN"), "first row is the top of the image");
    if (f.pattern) {
        // The pattern is that of the image's first pixel, so no offset remains.
        add("BAYERPAT", std::string(patternName(*f.pattern)), "colour-filter pattern at the first pixel");
        add("XBAYROFF", 0L, "X offset of the pattern");
        add("YBAYROFF", 0L, "Y offset of the pattern");
    }
    // Equal gains, such as 100, 100, 100, need no comment. With 120, 100, 140 GAIN says 100 and
    // the comment lists all three.
    if (gains[0] != gains[1] || gains[1] != gains[2])
        h.comments.push_back("gains red, green, blue in percent: " + std::to_string(gains[0]) + ", " +
                             std::to_string(gains[1]) + ", " + std::to_string(gains[2]));
    return h;
}

} // namespace korvelux::client

// fits_header.cpp: a frame's FITS keywords.
#include "korvelux/formats/fits_header.h"

namespace korvelux::formats {

namespace {

// FRAME as INDI names the types, IMAGETYP as most capture programs write it.
const char *frameName(FrameType type) {
    switch (type) {
    case FrameType::Bias:
        return "Bias";
    case FrameType::Dark:
        return "Dark";
    case FrameType::Flat:
        return "Flat Field";
    // No default case, so a compiler that warns about unhandled enumerators can point here when
    // FrameType grows. A value outside the enumerators ends as "Light", like Light itself.
    case FrameType::Light:
        break;
    }
    return "Light";
}

// Gives the longer wording for IMAGETYP, falling back to "Light Frame" the way frameName falls
// back to "Light"; a new frame type needs a case in both.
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

FitsHeader fitsHeaderOf(const imaging::FrameFacts &f, std::optional<imaging::CfaPattern> pattern, FrameType type,
                        std::string_view instrument) {
    FitsHeader h;
    // Keywords keep the order of these calls. The variant alternative a caller passes becomes the
    // type of the stored value, hence the explicit std::string and long at the calls.
    const auto add = [&](const char *name, std::variant<std::string, long, double> value, const char *comment) {
        h.keywords.push_back(FitsKeyword{name, std::move(value), comment});
    };
    const auto &gains = f.gainPercent;
    add("INSTRUME", std::string(instrument), "camera");
    // The floating-point divisor keeps fractions of a second: 1500 ms becomes 1.5.
    add("EXPTIME", f.exposureMs / 1000.0, "[s] exposure time");
    add("DATE-OBS", imaging::isoUtcMilliseconds(f.startUtc), "UTC start of the exposure");
    add("XBINNING", static_cast<long>(f.binning), "binning factor in width");
    add("YBINNING", static_cast<long>(f.binning), "binning factor in height");
    // One number has to stand for three gains, so the green one is taken; the comment at the end
    // carries all three when they differ.
    add("GAIN", static_cast<long>(gains[1]), "[%] sensor gain");
    add("FRAME", std::string(frameName(type)), "frame type");
    add("IMAGETYP", std::string(imageTypeName(type)), "type of image");
    add("ROWORDER", std::string("TOP-DOWN"), "first row is the top of the image");
    // Without a pattern all three keywords are left out, rather than written with an empty value.
    if (pattern) {
        // The pattern is that of the image's first pixel, so no offset remains.
        add("BAYERPAT", std::string(imaging::patternName(*pattern)), "colour-filter pattern at the first pixel");
        add("XBAYROFF", 0L, "X offset of the pattern");
        add("YBAYROFF", 0L, "Y offset of the pattern");
    }
    // Two comparisons cover all three gains. For 40, 50, 40 GAIN says 50 and the comment lists
    // "40, 50, 40"; for 50, 50, 50 no comment is added.
    if (gains[0] != gains[1] || gains[1] != gains[2])
        h.comments.push_back("gains red, green, blue in percent: " + std::to_string(gains[0]) + ", " +
                             std::to_string(gains[1]) + ", " + std::to_string(gains[2]));
    return h;
}

} // namespace korvelux::formats

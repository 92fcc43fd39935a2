// fits_header.h: the FITS keywords that describe a frame, built in one place for every front end that writes FITS.
#pragma once

#include "korvelux/imaging/cfa_pattern.h"
#include "korvelux/imaging/frame_facts.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvelux::formats {

struct FitsKeyword {
    std::string name;
    std::variant<std::string, long, double> value;
    std::string comment;
};

struct FitsHeader {
    std::vector<FitsKeyword> keywords;
    std::vector<std::string> comments; // COMMENT cards
};

// The camera has no shutter: what the user says the frame is.
enum class FrameType { Light, Bias, Dark, Flat };

// INSTRUME, EXPTIME, DATE-OBS, XBINNING, YBINNING, GAIN (the green gain; all three in a comment when they differ),
// FRAME and IMAGETYP (the frame type), ROWORDER, and for a mosaic (given its pattern at the image's first pixel)
// BAYERPAT, XBAYROFF, YBAYROFF. Each depends on the frame alone.
FitsHeader fitsHeaderOf(const imaging::FrameFacts &facts, std::optional<imaging::CfaPattern> pattern,
                        FrameType type = FrameType::Light, std::string_view instrument = "korvelux");

} // namespace korvelux::formats

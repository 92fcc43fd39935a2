// fits_header.h: the FITS keywords that describe a frame, built in one place for every front end that writes FITS.
#pragma once

#include "korvelux/client/frame.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvelux::client {

struct FitsKeyword {
    std::string name;
    std::variant<std::string, long, double> value;
    std::string comment;
};

struct FitsHeader {
    std::vector<FitsKeyword> keywords;
    std::vector<std::string> comments; // COMMENT cards
};

enum class FrameType { Light, Bias, Dark, Flat };

// What the header says of a frame.
struct FitsFrameFacts {
    FrameType type = FrameType::Light; // the camera has no shutter: what the user says the frame is
    unsigned exposureMs = 0;
    unsigned binning = 1;
    std::array<unsigned, 3> gainPercent{};
    std::chrono::system_clock::time_point startUtc{};
    std::optional<CfaPattern> pattern; // of the image's first pixel, for a raw mosaic; none for colour
};

enum class FitsContent { Mosaic, Colour };
FitsFrameFacts fitsFactsOf(const Frame &frame, FitsContent content);

// INSTRUME, EXPTIME, DATE-OBS, XBINNING, YBINNING, GAIN (the green gain; all three in a comment when they differ),
// FRAME and IMAGETYP (the frame type), ROWORDER, and for a mosaic BAYERPAT, XBAYROFF, YBAYROFF. Each depends on the
// frame alone.
FitsHeader fitsHeaderOf(const FitsFrameFacts &facts, std::string_view instrument = "korvelux");

} // namespace korvelux::client

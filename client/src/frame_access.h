// frame_access.h: the session's way into a Frame's fields, which no front end may change.
#pragma once

#include "korvelux/client/frame.h"

namespace korvelux::client::detail {

struct FrameAccess {
    static FrameGeometry &geometry(Frame &f) { return f.geometry_; }
    static unsigned &exposureMs(Frame &f) { return f.exposureMs_; }
    static std::array<unsigned, 3> &gainPercent(Frame &f) { return f.gainPercent_; }
    static std::chrono::system_clock::time_point &startUtc(Frame &f) { return f.startUtc_; }
    static std::uint64_t &sequence(Frame &f) { return f.sequence_; }
    static PixelBytes &pixels(Frame &f) { return f.pixels_; }
};

} // namespace korvelux::client::detail

// frame_facts.h: how a frame was taken, as it travels with the frame to every file and answer made of it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace korvelux::imaging {

struct FrameFacts {
    unsigned exposureMs = 0;
    unsigned binning = 1;
    std::array<unsigned, 3> gainPercent{}; // red, green, blue
    // UTC when the exposure began.
    std::chrono::system_clock::time_point startUtc{};
    // Counts frames captured by one camera, from 1.
    std::uint64_t sequence = 0;
};

// ISO 8601 in UTC with milliseconds, as FITS DATE-OBS and Alpaca's LastExposureStartTime take it:
// 2026-12-15T05:27:28.123
std::string isoUtcMilliseconds(std::chrono::system_clock::time_point time);

} // namespace korvelux::imaging

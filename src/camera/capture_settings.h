// capture_settings.h: the settings a caller asks for, and the gain codes.
#pragma once

#include "wire/wire_format.h"

#include <cstdint>

namespace korvelux {

inline constexpr std::uint32_t MAX_EXPOSURE_MS = 60000;

inline constexpr std::uint32_t DEFAULT_EXPOSURE_MS = 99999;
inline constexpr std::uint32_t DEFAULT_H_BLANK = 142;
inline constexpr std::uint32_t DEFAULT_V_BLANK = wire::BASE_V_BLANK;

// Nine 32-bit fields with no gaps: compared and copied as 36 raw bytes.
struct CaptureSettings {
    std::uint32_t exposureMs;
    std::uint32_t binning;
    std::uint32_t startX;
    std::uint32_t startY;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t hBlank;
    std::uint32_t vBlank;
    std::uint32_t highVolume;
};
static_assert(sizeof(CaptureSettings) == 36);

// The sensor's three gain register values, compared and copied as 6 raw bytes.
struct GainCodes {
    std::uint16_t gain1;
    std::uint16_t gain2;
    std::uint16_t gain3;
};
static_assert(sizeof(GainCodes) == 6);

// Maps a gain percentage to the sensor's gain code (1..32, 81..96, 97..103).
std::uint16_t gainPercentToCode(std::uint32_t percent);

// The open-time defaults: clears appliedSettings, sets exposure, blanking,
// binning and high volume in requestedSettings; window and gains stay.
void setDefaults();

// The setters: each records what the caller wants in requestedSettings or
// requestedGains; the next programming sends it.
// Exposure in milliseconds, capped at MAX_EXPOSURE_MS.
void setExposureTime(std::uint32_t milliseconds);
// 1 or 2 (0 is taken as 1); any other value is ignored.
void setBinning(std::uint32_t binning);
// The window in sensor pixels; one that does not fit on the sensor is ignored.
void setFrame(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
// Extra blanking lines, rounded down to even, on top of DEFAULT_V_BLANK.
void setVBlank(std::uint32_t lines);
void setHighVolume(std::uint32_t value);
// The three sensor gain codes, cut to 16 bits.
void setGainCodes(std::uint32_t gain1, std::uint32_t gain2, std::uint32_t gain3);
// The three gains as percentages, each mapped by gainPercentToCode.
void setGainPercent(std::uint32_t percent1, std::uint32_t percent2, std::uint32_t percent3);

} // namespace korvelux

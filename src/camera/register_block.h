// register_block.h: sensor window, timing and the 64-byte block, computed from applied settings.
#pragma once

#include "camera/capture_settings.h"

#include <array>
#include <cstdint>

namespace korvelux {

inline constexpr std::uint32_t PIXEL_CLOCKS_PER_MS = 24000;
inline constexpr std::uint32_t PIPE_TIMEOUT_MARGIN_MS = 2000;

struct FrameGeometry {
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t lineLength = 0; // pixel clocks per line, also bytes per streamed line
    std::uint32_t frameBytes = 0; // bytes the camera streams per frame
};

// Offsets of the fields in the block, for the camera side and for tests.
namespace block {
inline constexpr std::size_t EXPOSURE_REMAINDER = 0; // 16 bits, little-endian
inline constexpr std::size_t GAIN2 = 2;              // 16-bit fields from here on are big-endian
inline constexpr std::size_t GAIN3 = 4;
inline constexpr std::size_t GAIN1 = 6;
inline constexpr std::size_t GAIN2_AGAIN = 8;
inline constexpr std::size_t ROW_START = 10;
inline constexpr std::size_t COL_START = 12;
inline constexpr std::size_t ROW_SIZE = 14;
inline constexpr std::size_t COL_SIZE = 16;
inline constexpr std::size_t H_BLANK = 18;
inline constexpr std::size_t V_BLANK = 20;
inline constexpr std::size_t REG22 = 22;
inline constexpr std::size_t REG23 = 24;
inline constexpr std::size_t SHUTTER = 26; // 32 bits, big-endian
inline constexpr std::size_t PRE = 35;     // 24-bit fields are little-endian
inline constexpr std::size_t FRAME_BYTES = 38;
inline constexpr std::size_t POST = 41;
inline constexpr std::size_t RESET = 44;
} // namespace block

struct Programming {
    std::array<std::uint8_t, 64> block{};
    FrameGeometry geometry;
    std::uint32_t exposureRemainderMs = 0; // whole E; the block carries its low 16 bits
    std::uint32_t pipeTimeoutMs = 0;
};

// The block, the geometry and the pipe time-out for the applied settings and
// gains. A binning other than 2 is programmed as binning 1.
Programming computeProgramming(const CaptureSettings &applied, const GainCodes &gains);

} // namespace korvelux

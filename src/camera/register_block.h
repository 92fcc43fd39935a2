// register_block.h: sensor window, timing and the 64-byte block, computed from applied settings.
#pragma once

#include "camera/capture_settings.h"
#include "wire/wire_format.h"

#include <array>
#include <cstdint>

namespace korvelux {

// The bulk pipe waits this long beyond the exposure the camera still times.
inline constexpr std::uint32_t PIPE_TIMEOUT_MARGIN_MS = 2000;

struct FrameGeometry {
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t lineLength = 0; // pixel clocks per line, also bytes per streamed line
    std::uint32_t frameBytes = 0; // bytes the camera streams per frame
};

struct Programming {
    wire::RegisterBlock block{};
    FrameGeometry geometry;
    std::uint32_t exposureRemainderMs = 0; // whole E; the block carries its low 16 bits
    std::uint32_t pipeTimeoutMs = 0;
};

// The block, the geometry and the pipe time-out for the applied settings and
// gains. A binning other than 2 is programmed as binning 1.
Programming computeProgramming(const CaptureSettings &applied, const GainCodes &gains);

} // namespace korvelux

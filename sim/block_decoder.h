// block_decoder.h: how the camera reads a register block, as its sensor would.
#pragma once

#include "wire/wire_format.h"

#include <cstdint>

namespace korvelux::sim {

struct SensorReadout {
    std::uint32_t binning = 1;
    std::uint32_t exposureRemainderMs = 0; // bytes 0 and 1
    std::uint32_t gain1 = 0, gain2 = 0, gain3 = 0;
    std::uint32_t rowStart = 0, colStart = 0, rowSize = 0, colSize = 0;
    std::uint32_t hBlank = 0, vBlank = 0;
    std::uint32_t shutterLines = 0;
    std::uint32_t pre = 0, frameBytes = 0, post = 0, reset = 0;

    // Derived by the camera.
    std::uint32_t windowX = 0;         // first sensor column read
    std::uint32_t windowY = 0;         // first sensor row read
    std::uint32_t streamedColumns = 0; // image bytes at the start of each streamed line
    std::uint32_t lineLength = 0;      // bytes per streamed line, blanking included
    double exposureMs = 0;             // integration: the remainder plus the shutter lines
};

SensorReadout decodeBlock(const wire::RegisterBlock &block);

} // namespace korvelux::sim

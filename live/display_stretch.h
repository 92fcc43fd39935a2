// display_stretch.h: the table that maps a frame's 8-bit values to a screen's, so faint sky and stars both show.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace korvelux::live {

using StretchTable = std::array<std::uint8_t, 256>;

// From the frame's histogram: the value below which one pixel in a thousand lies becomes black, the brightest value
// white, and a midtones curve between them puts the median (the sky) at a quarter of full brightness. A flat frame
// (black and white the same) is shown as a plain linear ramp from its value.
StretchTable displayStretchOf(const std::array<std::uint32_t, 256> &histogram);

// Applies the table to every byte, in place.
void applyStretch(const StretchTable &table, std::span<std::uint8_t> pixels);

} // namespace korvelux::live

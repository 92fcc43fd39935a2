// image_reference.h: the image routines read straight from their rules, one sample at a time, for the fuzzer to compare
// with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvelux::fuzz {

using Bytes = std::vector<std::uint8_t>;

// 3 x w x (h - 1) bytes of blue, green, red; empty when w is 0 or h below 2.
// src holds w x h + 1 samples.
Bytes referenceColour(const std::uint8_t *src, std::size_t w, std::size_t h);
Bytes referenceColour(const std::uint16_t *src, std::size_t w, std::size_t h);

// The w x h half-size image BinImage leaves at the start of buf (the rest of
// buf as it was).
Bytes referenceBinning(const Bytes &buf, std::size_t w, std::size_t h);

// What GETBUFFER writes in each mode from the 8-bit frame raw (the 16-bit
// copy is raw shifted left by 8) for count, with the frame's w x h geometry.
Bytes referenceGetBuffer(unsigned mode, const Bytes &raw, std::size_t count, std::size_t w, std::size_t h);

} // namespace korvelux::fuzz

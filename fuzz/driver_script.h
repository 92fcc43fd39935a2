// driver_script.h: fuzz bytes run as a host's calls against the simulated camera, with its faults, and checked.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvelux::fuzz {

// Decodes the bytes into a sequence of entry-point calls (open, settings,
// blocking and threaded exposures, cancel, close mid-frame, checkdevice,
// guide) interleaved with faults of the simulated camera, runs it at a high
// time scale, then clears the faults and takes one more frame. Empty when
// every check held: no call hangs, isExposing falls, the semaphore is released
// once per frame and never for a failed one, every frame delivered is the
// test pattern, and the frame after the faults clear arrives. Otherwise what
// went wrong.
std::string runDriverScript(std::span<const std::uint8_t> bytes);

} // namespace korvelux::fuzz

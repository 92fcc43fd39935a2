// frame_reads.h: reading one frame's stream into rawBuffer with overlapped bulk reads.
#pragma once

#include <cstdint>

namespace korvelux {

// Every bulk read asks for this much: 640 packets of 512 bytes.
inline constexpr std::uint32_t READ_CHUNK = 0x50000;
// The slots whose whole target range lies inside rawBuffer.
inline constexpr unsigned MAX_FRAME_SLOTS = 19;
// A frame that arrives with the wrong byte count is read again, this often at most.
inline constexpr unsigned MAX_READ_ATTEMPTS = 3;
// The reads of one exposure may take the pipe time-out plus this, in all.
inline constexpr std::uint32_t READ_DEADLINE_MARGIN_MS = 500;
// The longest single wait, so that an abort or the deadline is seen promptly.
inline constexpr std::uint32_t READ_WAIT_SLICE_MS = 50;
// How long cancelled reads are given to report their end.
inline constexpr std::uint32_t CANCEL_WAIT_MS = 1000;

// Slots a frame of frameBytes needs: one per READ_CHUNK, the last one partly used.
unsigned slotsForFrame(std::uint32_t frameBytes);

// Reads frameBytes bytes of the frame the camera streams into rawBuffer,
// re-reading the whole frame when its byte count comes out wrong or a read
// of it failed. True when
// exactly frameBytes arrived. False when no frame came: a read could not be
// started, the device went away, the deadline passed, the attempts ran out,
// the frame does not fit rawBuffer, or the exposure was asked to stop. On
// false no read is left in flight (unless the platform never reported the end
// of a cancelled read).
bool readFrame(std::uint32_t frameBytes, std::uint32_t pipeTimeoutMs);

} // namespace korvelux

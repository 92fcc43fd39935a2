// frame_output.h: the frame in the library's buffers, handed out in the pixel format the caller chose.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvelux {

// Fills wideBuffer from the imageWidth x imageHeight samples at the start of
// rawBuffer unless wideValid says it already holds the current frame; sets
// wideValid. What a caller wrote into wideBuffer since then is kept.
void convertTo16();

// The 16-bit copy of the frame, made first when the frame changed since.
std::uint16_t *wideFrame();

// Chooses what copyFrameOut writes; a mode past the last is taken as the last.
void setBufferMode(std::uint32_t mode);

// Writes count samples of the frame (count bytes in the two plain modes; the
// whole colour frame in colour mode, whatever count) to destination in the
// format setBufferMode chose.
void copyFrameOut(void *destination, std::uint32_t count);

// The colour image of the frame in rawBuffer, taken as width x height.
void colourFromFrame(std::uint8_t *destination, std::uint32_t width, std::uint32_t height);

// A plain byte copy that tolerates overlap, and a zero count with any pointer.
void copyBytes(void *destination, const void *source, std::size_t count);

} // namespace korvelux

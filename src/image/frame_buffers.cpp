// frame_buffers.cpp: storage of the two frame buffers.
#include "image/frame_buffers.h"

namespace korvelux {

namespace {
FrameBufferState state;
alignas(64) std::uint8_t rawStorage[RAW_BUFFER_BYTES];
alignas(64) std::uint16_t wideStorage[WIDE_BUFFER_SAMPLES];
} // namespace

FrameBufferState &frameBufferState() { return state; }
std::uint8_t *rawBuffer() { return rawStorage; }
std::uint16_t *wideBuffer() { return wideStorage; }

} // namespace korvelux

// frame_buffers.h: the library's two fixed frame buffers and what is known about their contents.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace korvelux {

inline constexpr std::size_t RAW_BUFFER_BYTES = 0x600000;    // 6 MiB of 8-bit samples
inline constexpr std::size_t WIDE_BUFFER_SAMPLES = 0x600000; // 6 Mi 16-bit samples

struct FrameBufferState {
    // The 16-bit copy holds the frame now in the raw buffer.
    std::atomic<bool> wideValid{false};
    // The format the frame is handed out in.
    std::atomic<std::uint32_t> bufferMode{0};
};

FrameBufferState &frameBufferState();

// The fixed frame buffers of the library, valid for its whole life.
std::uint8_t *rawBuffer();
std::uint16_t *wideBuffer();

} // namespace korvelux

// frame_stream.cpp: frames are not streamed yet; every read fails to start.
#include "sim/frame_stream.h"

namespace korvelux::sim {

bool FrameStream::createSlots(unsigned) { return true; }
bool FrameStream::startRead(unsigned, std::uint8_t *, std::uint32_t) { return false; }
bool FrameStream::wait(unsigned, std::uint32_t) { return true; }
ReadResult FrameStream::result(unsigned) { return {ReadStatus::NoDevice, 0}; }
void FrameStream::abortReads() {}
void FrameStream::commandByte(std::uint8_t) {}
void FrameStream::setPipeTimeout(std::uint32_t) {}
void FrameStream::deviceGone() {}
void FrameStream::reset() {}

FrameStream &frameStream() {
    static FrameStream stream;
    return stream;
}

} // namespace korvelux::sim

// frame_memory.h: keeps the memory of freed frames in the process, so the next frame's buffers are not fresh pages.
#pragma once

namespace korvelux::client {

// Every frame a host takes is a new buffer of megabytes (the Frame's pixels,
// the copies a writer or server keeps). The C library hands buffers that large
// back to the system when they are freed, so each frame's buffers are then
// new pages, faulted in one by one: on a virtual machine that cost tens of
// milliseconds per full frame, a third of the frame rate at high speeds.
// Called once at the start of a program that captures frames (not by the
// client layer itself: how a process manages its memory is its own choice),
// it keeps freed buffers of up to 32 MiB in the process for the next frame.
// Does nothing where the C library offers no such setting.
void keepFrameMemoryResident();

} // namespace korvelux::client

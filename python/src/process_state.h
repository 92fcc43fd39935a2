// process_state.h: what a process forked from one with an open camera may do with it (nothing), and the exit.
#pragma once

#include <sys/types.h>

namespace korvelux::python {

// fork() copies a camera's memory but none of the driver's threads that serve it: a forked child that waited
// for a frame would wait forever. A camera remembers the process that opened it; in any other its calls raise
// Error, and it is let go without a close (which would wait for those threads too).
pid_t currentProcess();

// Counts the cameras open in this process. A child forked while one was open opens none of its own either: the
// driver keeps one camera per library and process, and the child's copy still holds the parent's.
void cameraOpened();
void cameraClosed();
bool forkedWithOpenCamera();
// Error(NotOpen) saying why a camera cannot be used after fork().
[[noreturn]] void throwForked();

// Once, at import.
void watchForks();

} // namespace korvelux::python

// error.h: the one error type of the client layer, with a message a person can act on.
#pragma once

#include <stdexcept>
#include <string>

namespace korvelux::client {

enum class ErrorKind {
    LibraryMissing,   // the driver library or one of its entry points could not be loaded
    NoSimulator,      // simulated-camera controls asked of the real library
    UnknownFault,     // the simulated camera has no fault of that name
    NoCamera,         // no camera on the bus, or it could not be opened
    FirmwareRejected, // a camera answered, but runs firmware the driver does not accept
    NotOpen,          // the camera was closed (or never opened)
    InvalidSetting,   // a setting outside what the camera can do; nothing was sent
    FrameFailed,      // the driver gave up on a frame (damaged, or the camera left the bus)
    FrameTimedOut,    // no frame within the frame's time budget
    Cancelled,        // cancel() ended the frame
    Busy,             // another exposure is already under way
};

// what() is a whole sentence without a program-name prefix, e.g.
// "no camera found (is it plugged in, and may this user open it?)".
class Error : public std::runtime_error {
  public:
    Error(ErrorKind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

  private:
    ErrorKind kind_;
};

} // namespace korvelux::client

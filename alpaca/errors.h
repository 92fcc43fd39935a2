// errors.h: the two ways a request fails: a device error inside a 200 answer, or a request the server cannot read.
#pragma once

#include <stdexcept>
#include <string>

namespace korvelux::alpaca {

// The reserved error numbers clients act on.
enum class ErrorCode : int {
    None = 0,
    NotImplemented = 0x400,
    InvalidValue = 0x401,
    ValueNotSet = 0x402,
    NotConnected = 0x407,
    InvalidOperation = 0x40B,
    ActionNotImplemented = 0x40C,
    CameraFailure = 0x500, // the first driver-specific number: the camera itself failed
};

// Reported in the answer's ErrorNumber and ErrorMessage, with HTTP status 200.
class DeviceError : public std::runtime_error {
  public:
    DeviceError(ErrorCode code, const std::string &message) : std::runtime_error(message), code_(code) {}
    ErrorCode code() const noexcept { return code_; }

  private:
    ErrorCode code_;
};

// A request the server could not interpret (unknown path, device, method or a malformed parameter): HTTP 400
// with the message as plain text; nothing is done.
class BadRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace korvelux::alpaca

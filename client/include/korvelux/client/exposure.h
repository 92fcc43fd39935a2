// exposure.h: the life cycle of one exposure on the session's worker, as front ends watch it.
#pragma once

#include "korvelux/client/error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvelux::client {

class Frame;

// Exposing covers the settings being applied and the light; Reading the frame on its way from the camera.
// Done and Failed are final; a cancelled exposure is Failed with an Error of kind Cancelled.
enum class ExposureState { Idle, Exposing, Reading, Done, Failed };

// Why an exposure failed, as an Error says it. Held as plain values, not as the Error itself, so statuses copied
// between threads share no reference-counted message.
class ExposureFailure {
  public:
    explicit ExposureFailure(const Error &error) : kind_(error.kind()), message_(error.what()) {}
    ErrorKind kind() const { return kind_; }
    const char *what() const { return message_.c_str(); }
    // A new Error of the same kind and message, to throw.
    Error error() const { return Error(kind_, message_); }

  private:
    ErrorKind kind_;
    std::string message_;
};

struct ExposureStatus {
    ExposureState state = ExposureState::Idle;
    std::uint64_t exposure = 0;             // which exposure, counted from 1 per camera; 0 before the first
    unsigned exposureMs = 0;                // asked for
    double exposureLeftMs = 0;              // camera time; 0 once the camera is reading the frame out
    std::optional<ExposureFailure> failure; // when Failed
    // When Failed because the camera left: the session opened it again, and the next exposure may be tried.
    bool reconnected = false;

    bool finished() const { return state == ExposureState::Done || state == ExposureState::Failed; }
    // Of the exposure time, 0 to 100.
    int percentExposed() const;
};

// What a front end hears of an exposure it started: every change of state, progress about ten times a second,
// and at the end the frame (Done) or the failure (Failed). Called on the session's worker thread, in order; the
// final event comes once the session is ready for the next exposure, so the callback may start one.
struct ExposureEvent {
    ExposureStatus status;
    std::shared_ptr<const Frame> frame; // when Done
};
using ExposureCallback = std::function<void(const ExposureEvent &)>;

} // namespace korvelux::client

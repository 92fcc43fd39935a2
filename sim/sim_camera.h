// sim_camera.h: the simulated camera as one object: its controller, its bulk stream, its faults and its sky.
#pragma once

#include "sim/camera_model.h"
#include "sim/faults.h"
#include "sim/frame_stream.h"

#include <string_view>

namespace korvelux::sim {

// One camera: the controller side (bus state, controller memory, request
// counters, last block, faults, guide moves of the field) and the bulk side
// (pending reads and the frame in flight). The transports that wrap it (the
// in-process UsbHost, the usbfs harness) and ksim_* reach it through here.
//
// Lock order: the stream lock, then the controller lock or the drawer's, then
// the clock's. Never the other way: the controller calls nothing of the
// stream, and the drawer's threads take no lock but the drawer's. Two locks
// rather than one because the stream puts a frame's bytes in place under its
// lock (and a read that catches up with the drawing draws there), which can
// take milliseconds for a full frame; control requests (guide pulses among
// them), faults and ksim_* inspection take only the controller lock and so
// never wait on a frame being drawn.
class SimCamera {
  public:
    CameraModel &controller() { return controller_; }
    FrameStream &stream() { return stream_; }

    // A new camera on the bus: bare controller or running firmware. Pending
    // reads of the old one end "no device"; faults, counters, the field and
    // the frame counter start again.
    void reset(bool firmwareRunning);

    // Sets a fault; unplug and replug also act at once.
    void setFault(Fault fault, long value);
    // As above by the name ksim_set_fault takes; false for an unknown name.
    bool setFault(std::string_view name, long value);

    // The device leaves the bus at once: pending reads end "no device", new
    // reads and control transfers fail, until the next reset.
    void unplug();
    // As unplug, and plugged in again afterMs of camera time later: a bare
    // controller, its firmware lost with the power, on a new address.
    void replug(double afterMs);

  private:
    CameraModel controller_;
    FrameStream stream_{controller_};
};

// The camera of this process.
SimCamera &simCamera();
inline CameraModel &camera() { return simCamera().controller(); }
inline FrameStream &frameStream() { return simCamera().stream(); }
inline void setFault(Fault fault, long value) { simCamera().setFault(fault, value); }
inline bool setFault(std::string_view name, long value) { return simCamera().setFault(name, value); }

} // namespace korvelux::sim

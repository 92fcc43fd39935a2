// unplug.cpp: the camera leaving the bus, as a fault makes it.
#include "sim/unplug.h"

#include "sim/camera_model.h"
#include "sim/frame_stream.h"

namespace korvelux::sim {

void unplugCamera() {
    // Off the bus first, so that a host woken by its ended reads finds it gone.
    camera().leaveBus();
    frameStream().deviceGone();
}

void replugCamera(double afterMs) {
    camera().leaveBusFor(afterMs);
    frameStream().deviceGone();
}

} // namespace korvelux::sim

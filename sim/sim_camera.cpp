// sim_camera.cpp: what acts on both sides of the simulated camera: reset, unplug and replug.
#include "sim/sim_camera.h"

namespace korvelux::sim {

void SimCamera::reset(bool firmwareRunning) {
    stream_.deviceGone();
    controller_.reset(firmwareRunning);
    stream_.reset();
}

void SimCamera::setFault(Fault fault, long value) {
    controller_.setFault(fault, value);
    if (fault == Fault::Unplug && value != 0) unplug();
    if (fault == Fault::Replug && value > 0) replug(static_cast<double>(value));
}

bool SimCamera::setFault(std::string_view name, long value) {
    const std::optional<Fault> fault = faultNamed(name);
    if (!fault) return false;
    setFault(*fault, value);
    return true;
}

void SimCamera::unplug() {
    // Off the bus first, so that a host woken by its ended reads finds it gone.
    controller_.leaveBus();
    stream_.deviceGone();
}

void SimCamera::replug(double afterMs) {
    controller_.leaveBusFor(afterMs);
    stream_.deviceGone();
}

SimCamera &simCamera() {
    static SimCamera camera;
    return camera;
}

} // namespace korvelux::sim

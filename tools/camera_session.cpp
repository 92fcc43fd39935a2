// camera_session.cpp: the driver library for a command, and opening and closing the camera.
#include "camera_session.h"

#include <iostream>

namespace korvelux::tool {

std::optional<ExitStatus> loadDriver(const SimulationOptions &simulation, KorveluxLibrary &library) {
    if (!library.load(simulation.simulate ? LibraryKind::Simulated : LibraryKind::Camera)) {
        std::cerr << "korvelux: " << library.error() << "\n";
        return ExitStatus::Failure;
    }
    if (!simulation.simulate) return std::nullopt;

    const SimApi &sim = library.sim();
    if (sim.ksim_set_time_scale == nullptr || sim.ksim_set_fault == nullptr) {
        std::cerr << "korvelux: " << library.path() << " has no simulated camera controls (ksim_*)\n";
        return ExitStatus::Failure;
    }
    sim.ksim_set_time_scale(simulation.speed);
    for (const auto &[name, value] : simulation.faults) {
        if (sim.ksim_set_fault(name.c_str(), value) != 0) {
            std::cerr << "korvelux: --sim-fault: the simulated camera has no fault named '" << name << "'\n";
            return ExitStatus::BadInput;
        }
    }
    return std::nullopt;
}

CameraSession::CameraSession(const KorveluxApi &api) : api_(api) {
    if (api_.openUSB(0) == 1) {
        open_ = true;
        return;
    }
    // openUSB does not say why it failed; a camera that can be opened but was
    // refused runs firmware this driver does not accept (the driver has shown
    // its own message about it).
    if (api_.checkdevice(0) == 1)
        std::cerr << "korvelux: the camera was found but could not be used: its firmware version is not the one this "
                     "driver accepts\n";
    else
        std::cerr << "korvelux: no camera found (is it plugged in, and may this user open it?)\n";
}

CameraSession::~CameraSession() { close(); }

void CameraSession::close() {
    if (!open_) return;
    api_.ExposureSemaphore(nullptr);
    api_.closeUSB();
    open_ = false;
}

} // namespace korvelux::tool

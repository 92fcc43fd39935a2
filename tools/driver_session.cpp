// driver_session.cpp: loading the driver through the client layer, and opening the camera, for one command.
#include "driver_session.h"

#include "korvelux/client/error.h"

#include <iostream>

namespace korvelux::tool {

std::shared_ptr<client::Library> loadDriver(const SimulationOptions &simulation, ExitStatus &failure) {
    failure = ExitStatus::Failure;
    std::shared_ptr<client::Library> library;
    try {
        library =
            client::Library::load(simulation.simulate ? client::LibraryKind::Simulated : client::LibraryKind::Camera);
    } catch (const client::Error &e) {
        std::cerr << "korvelux: " << e.what() << "\n";
        return nullptr;
    }
    if (!simulation.simulate) return library;

    client::SimulatedCamera &sim = *library->simulator();
    try {
        sim.setTimeScale(simulation.speed);
    } catch (const client::Error &e) {
        std::cerr << "korvelux: --sim-speed: " << e.what() << "\n";
        failure = ExitStatus::BadInput;
        return nullptr;
    }
    for (const auto &[name, value] : simulation.faults) {
        try {
            sim.setFault(name, value);
        } catch (const client::Error &e) {
            std::cerr << "korvelux: --sim-fault: " << e.what() << "\n";
            failure = ExitStatus::BadInput;
            return nullptr;
        }
    }
    return library;
}

std::unique_ptr<client::Camera> openCamera(const std::shared_ptr<client::Library> &library) {
    try {
        return std::make_unique<client::Camera>(library);
    } catch (const client::Error &e) {
        std::cerr << "korvelux: " << e.what() << "\n";
        return nullptr;
    }
}

} // namespace korvelux::tool

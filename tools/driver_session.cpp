// driver_session.cpp: loading the driver through the client layer, and opening the camera, for one command.
#include "driver_session.h"

#include "interrupt.h"
#include "korvelux/catalogue/catalogue_sky.h"
#include "korvelux/client/error.h"
#include "korvelux/client/simulation.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace korvelux::tool {

namespace {
// How often a signal is looked for while the camera opens.
constexpr std::chrono::milliseconds INTERRUPT_POLL{50};
} // namespace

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

    try {
        client::applySimulation(*library, simulation.settings);
        catalogue::applyCatalogueSky(*library, simulation.settings, simulation.settings.catalogue);
    } catch (const client::Error &e) {
        const bool rig = std::string_view(e.what()).find("simulated rig") != std::string_view::npos;
        const char *option = e.kind() == client::ErrorKind::UnknownFault ? "--sim-fault"
                             : rig                                       ? "--sim-rig-set"
                                                                         : "--sim-speed";
        std::cerr << "korvelux: " << option << ": " << e.what() << "\n";
        failure = ExitStatus::BadInput;
        return nullptr;
    } catch (const std::runtime_error &e) {
        std::cerr << "korvelux: --sim-catalogue: " << e.what() << "\n";
        failure = ExitStatus::BadInput;
        return nullptr;
    }
    return library;
}

std::unique_ptr<client::Camera> openCamera(const std::shared_ptr<client::Library> &library, OpenFailure *failure) {
    // Opening can take seconds (the firmware load and the camera's return to
    // the bus), and the driver cannot be interrupted: it opens on a thread of
    // its own, so that a signal meanwhile ends the tool at once.
    struct Opening {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::unique_ptr<client::Camera> camera;
        OpenFailure error;
    };
    const auto opening = std::make_shared<Opening>();
    // Joined before this returns: a thread still running at exit would drop the last reference to the library
    // (and unload it) while the process tears down its own state.
    std::thread opener([opening, library] {
        std::unique_ptr<client::Camera> camera;
        OpenFailure error;
        try {
            camera = std::make_unique<client::Camera>(library);
        } catch (const client::Error &e) {
            error = {e.kind(), e.what()};
        }
        const std::lock_guard lock(opening->mutex);
        opening->camera = std::move(camera);
        opening->error = std::move(error);
        opening->finished = true;
        opening->done.notify_all();
    });

    std::unique_lock lock(opening->mutex);
    while (!opening->done.wait_for(lock, INTERRUPT_POLL, [&] { return opening->finished; })) {
        if (interrupted()) {
            // Nothing is written yet; the system closes the device with the process.
            std::cerr << "korvelux: interrupted while opening the camera\n";
            std::_Exit(interruptStatus());
        }
    }
    lock.unlock();
    opener.join();
    if (!opening->camera) {
        std::cerr << "korvelux: " << opening->error.message << "\n";
        if (failure != nullptr) *failure = opening->error;
    }
    return std::move(opening->camera);
}

} // namespace korvelux::tool

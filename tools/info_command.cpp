// info_command.cpp: opens the camera and shows what a user wants to know about it.
#include "commands.h"

#include "driver_session.h"

#include <iostream>
#include <string>

namespace korvelux::tool {

ExitStatus runInfo(const ToolOptions &options) {
    ExitStatus failure{};
    const auto library = loadDriver(options.simulation, failure);
    if (!library) return failure;

    std::cout << "library:          " << library->path() << "\n";
    OpenFailure notOpened;
    auto camera = openCamera(library, &notOpened);
    if (!camera) {
        // What standard error says: "not found" would be wrong for a camera whose firmware was refused.
        std::cout << "camera:           " << (notOpened.kind == client::ErrorKind::NoCamera ? "not found: " : "")
                  << notOpened.message << "\n";
        return ExitStatus::Failure;
    }
    std::cout << "camera:           found" << (options.simulation.simulate ? " (simulated)" : "") << "\n"
              << "firmware version: " << camera->firmwareVersion() << "\n"
              << "sensor:           " << SENSOR_WIDTH << " x " << SENSOR_HEIGHT << " pixels, colour mosaic\n"
              << "notice:           " << library->copyright() << "\n";
    camera->close();
    return ExitStatus::Success;
}

} // namespace korvelux::tool

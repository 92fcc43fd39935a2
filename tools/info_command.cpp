// info_command.cpp: opens the camera and shows what a user wants to know about it.
#include "commands.h"

#include "camera_session.h"
#include "frame_geometry.h"

#include <iostream>

namespace korvelux::tool {

namespace {
constexpr int QUERY_FIRMWARE_VERSION = 99;
}

ExitStatus runInfo(const ToolOptions &options) {
    KorveluxLibrary library;
    if (const auto status = loadDriver(options.simulation, library)) return *status;
    const KorveluxApi &api = library.api();

    std::cout << "library:          " << library.path() << "\n";
    CameraSession session(api);
    if (!session.isOpen()) {
        std::cout << "camera:           not found\n";
        return ExitStatus::Failure;
    }
    std::cout << "camera:           found" << (options.simulation.simulate ? " (simulated)" : "") << "\n"
              << "firmware version: " << api.DEBUG(QUERY_FIRMWARE_VERSION) << "\n"
              << "sensor:           " << SENSOR_WIDTH << " x " << SENSOR_HEIGHT << " pixels, colour mosaic\n"
              << "notice:           " << api.CopyRight() << "\n";
    session.close();
    return ExitStatus::Success;
}

} // namespace korvelux::tool

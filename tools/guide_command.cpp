// guide_command.cpp: sends one guide pulse, or stops the pulses on an axis.
#include "commands.h"

#include "driver_session.h"
#include "korvelux/client/error.h"

#include <cstdio>
#include <iostream>

namespace korvelux::tool {

// Passes to the autoguider when it is enabled and built in; otherwise loads the driver, opens the
// camera, and sends either a stop or one pulse, a stop taking precedence. The exit status of a
// failed load comes from loadDriver, while a camera that does not open is a plain Failure.
ExitStatus runGuide(const ToolOptions &options) {
    const GuideOptions &g = options.guide;
    if (g.autoGuide.enabled) {
#ifdef KORVELUX_TOOL_GUIDER
        return runAutoGuide(options);
#else
        std::cerr << "korvelux: this build has no autoguider (it needs nlohmann-json)\n";
        return ExitStatus::Failure;
#endif
    }
    ExitStatus failure{};
    const auto library = loadDriver(options.simulation, failure);
    if (!library) return failure;
    auto camera = openCamera(library);
    if (!camera) return ExitStatus::Failure;

    try {
        if (g.stop) {
            // An axis is stopped unless the other one alone was named: X gives x true and y false,
            // and a value that is neither X nor Y stops both.
            const bool x = *g.stop != GuideAxes::Y;
            const bool y = *g.stop != GuideAxes::X;
            camera->stopGuide(x, y);
            std::cout << "stopped guiding on " << (x && y ? "both axes" : x ? "the X axis" : "the Y axis") << "\n";
        } else {
            char direction[8];
            std::snprintf(direction, sizeof direction, "0x%04X", g.direction);
            if (g.ms) {
                camera->guide(g.direction, *g.ms, *g.ms);
                std::cout << "guide pulse: direction " << direction << ", " << *g.ms << " ms on both axes\n";
            } else {
                // An axis not named gets a pulse of no length.
                const int x = g.xMs.value_or(0);
                // With only xMs given as 200, the call below is guide(direction, 200, 0).
                const int y = g.yMs.value_or(0);
                camera->guide(g.direction, x, y);
                std::cout << "guide pulse: direction " << direction << ", X " << x << " ms, Y " << y << " ms\n";
            }
        }
    } catch (const client::Error &e) {
        std::cerr << "korvelux: " << e.what() << "\n";
        // Only a setting refused as invalid counts as the user's bad input.
        return e.kind() == client::ErrorKind::InvalidSetting ? ExitStatus::BadInput : ExitStatus::Failure;
    }
    camera->close();
    return ExitStatus::Success;
}

} // namespace korvelux::tool

// guide_command.cpp: sends one guide pulse, or stops the pulses on an axis.
#include "commands.h"

#include "camera_session.h"

#include <cstdio>
#include <iostream>

namespace korvelux::tool {

ExitStatus runGuide(const ToolOptions &options) {
    const GuideOptions &g = options.guide;
    KorveluxLibrary library;
    if (const auto status = loadDriver(options.simulation, library)) return *status;
    const KorveluxApi &api = library.api();
    CameraSession session(api);
    if (!session.isOpen()) return ExitStatus::Failure;

    if (g.stop) {
        const bool x = *g.stop != GuideAxes::Y;
        const bool y = *g.stop != GuideAxes::X;
        api.CancelGuide(x ? 1 : 0, y ? 1 : 0);
        std::cout << "stopped guiding on " << (x && y ? "both axes" : x ? "the X axis" : "the Y axis") << "\n";
    } else {
        char direction[8];
        std::snprintf(direction, sizeof direction, "0x%04X", g.direction);
        if (g.ms) {
            api.GuideCommand(g.direction, *g.ms);
            std::cout << "guide pulse: direction " << direction << ", " << *g.ms << " ms on both axes\n";
        } else {
            // An axis not named gets a pulse of no length.
            const int x = g.xMs.value_or(0);
            const int y = g.yMs.value_or(0);
            api.GuideCommandXY(g.direction, x, y);
            std::cout << "guide pulse: direction " << direction << ", X " << x << " ms, Y " << y << " ms\n";
        }
    }
    session.close();
    return ExitStatus::Success;
}

} // namespace korvelux::tool

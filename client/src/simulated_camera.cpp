// simulated_camera.cpp: the simulated camera's controls, checked before they reach libkorvelux-sim.
#include "entry_points.h"
#include "korvelux/client/error.h"
#include "korvelux/client/library.h"

#include <cmath>
#include <sstream>

namespace korvelux::client {

namespace {
constexpr double SLOWEST_TIME_SCALE = 0.01;
constexpr double FASTEST_TIME_SCALE = 10000.0;

const SimFunctions &functions(const void *bound) { return *static_cast<const SimFunctions *>(bound); }
} // namespace

void SimulatedCamera::setTimeScale(double factor) {
    if (!std::isfinite(factor) || factor < SLOWEST_TIME_SCALE || factor > FASTEST_TIME_SCALE) {
        std::ostringstream message;
        message << "the simulated camera's time scale must lie between " << SLOWEST_TIME_SCALE << " and "
                << FASTEST_TIME_SCALE << " times real time, not " << factor;
        throw Error(ErrorKind::InvalidSetting, message.str());
    }
    functions(functions_).setTimeScale(factor);
    timeScale_.store(factor);
}

void SimulatedCamera::setFault(std::string_view name, long value) {
    const std::string text(name);
    if (functions(functions_).setFault(text.c_str(), value) != 0)
        throw Error(ErrorKind::UnknownFault, "the simulated camera has no fault named '" + text + "'");
}

void SimulatedCamera::setDefocus(double pixels) {
    if (!std::isfinite(pixels)) throw Error(ErrorKind::InvalidSetting, "the defocus must be a finite number of pixels");
    functions(functions_).setDefocus(pixels);
}

void SimulatedCamera::reset(bool firmwareRunning) { functions(functions_).reset(firmwareRunning ? 1 : 0); }

unsigned SimulatedCamera::requestCount(unsigned request) const { return functions(functions_).requestCount(request); }

bool SimulatedCamera::lastBlock(std::array<std::uint8_t, 64> &block) const {
    return functions(functions_).lastBlock(block.data()) == 1;
}

} // namespace korvelux::client

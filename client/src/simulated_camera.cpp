// simulated_camera.cpp: the simulated camera's controls, checked before they reach libkorvelux-sim.
#include "entry_points.h"
#include "korvelux/client/error.h"
#include "korvelux/client/library.h"
#include "korvelux/client/simulation.h"

#include <cmath>
#include <sstream>

namespace korvelux::client {

namespace {
// Passes each control of the simulated camera to a table of C functions, kept as an untyped
// pointer that every method casts back here. Values are checked before the call or refused by the
// status it returns, and either way the caller gets an Error.
const SimFunctions &functions(const void *bound) { return *static_cast<const SimFunctions *>(bound); }
} // namespace

void SimulatedCamera::setTimeScale(double factor) {
    if (const auto problem = problemWithTimeScale(factor)) throw Error(ErrorKind::InvalidSetting, *problem);
    functions(functions_).setTimeScale(factor);
    // Stored after the check and the call, so a refused factor leaves the last accepted one in
    // place.
    timeScale_.store(factor);
}

void SimulatedCamera::setFault(std::string_view name, long value) {
    // A string_view need not end in a zero byte, which c_str() guarantees.
    const std::string text(name);
    if (functions(functions_).setFault(text.c_str(), value) != 0)
        throw Error(ErrorKind::UnknownFault, "the simulated camera has no fault named '" + text + "'");
}

void SimulatedCamera::setDefocus(double pixels) {
    if (!std::isfinite(pixels)) throw Error(ErrorKind::InvalidSetting, "the defocus must be a finite number of pixels");
    functions(functions_).setDefocus(pixels);
}

void SimulatedCamera::setRig(std::string_view name, double value) {
    const std::string text(name);
    if (functions(functions_).setRig(text.c_str(), value) != 0) {
        std::ostringstream message;
        // One status covers an unknown name and a refused value, so the message gives both.
        message << "the simulated rig has no setting '" << text << "' that takes " << value;
        throw Error(ErrorKind::InvalidSetting, message.str());
    }
}

void SimulatedCamera::resetRig() { functions(functions_).setRig(nullptr, 0); }

void SimulatedCamera::setSky(const std::vector<SkyStar> &stars) {
    // Compares sizes only: the braces below must still list the members in ksim_star's order.
    static_assert(sizeof(SkyStar) == sizeof(ksim_star), "the client's sky star is ksim_star");
    std::vector<ksim_star> sky;
    sky.reserve(stars.size());
    for (const SkyStar &s : stars)
        sky.push_back({s.ra, s.dec, s.magnitude});
    if (functions(functions_).setSky(sky.data(), static_cast<unsigned>(sky.size())) != 0)
        throw Error(ErrorKind::InvalidSetting, "a star of the sky has a coordinate or magnitude that is not finite");
}

void SimulatedCamera::reset(bool firmwareRunning) { functions(functions_).reset(firmwareRunning ? 1 : 0); }

unsigned SimulatedCamera::requestCount(unsigned request) const { return functions(functions_).requestCount(request); }

bool SimulatedCamera::lastBlock(std::array<std::uint8_t, 64> &block) const {
    // Any status but 1 becomes false, so check the result before using block.
    return functions(functions_).lastBlock(block.data()) == 1;
}

} // namespace korvelux::client

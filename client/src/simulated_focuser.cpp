// simulated_focuser.cpp: the focuser's position kept beside the simulated camera's setting of it.
#include "korvelux/client/simulated_focuser.h"

#include "korvelux/client/error.h"
#include "korvelux/sim.h"

#include <cmath>
#include <string>

namespace korvelux::client {

namespace {

// Where the rig's focuser stands after ksim_set_rig(NULL, 0).
constexpr unsigned DEFAULT_FOCUS_POSITION = 50000;

} // namespace

unsigned simulatedFocuserMaxStep() { return KSIM_FOCUSER_MAX_STEP; }

SimulatedFocuser::SimulatedFocuser(SimulatedCamera &camera, unsigned position) : camera_(camera), position_(position) {}

unsigned SimulatedFocuser::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

void SimulatedFocuser::moveTo(unsigned step) {
    if (step > simulatedFocuserMaxStep())
        throw Error(ErrorKind::InvalidSetting, "the focuser moves from step 0 to " +
                                                   std::to_string(simulatedFocuserMaxStep()) + ", not to " +
                                                   std::to_string(step));
    // Under the lock, so two movers cannot leave the camera at one step and the position said at another.
    std::lock_guard lock(mutex_);
    camera_.setRig("focus_position", step);
    position_ = step;
}

std::unique_ptr<SimulatedFocuser> simulatedFocuserOf(Library &library, const SimulationOptions &options) {
    SimulatedCamera *sim = library.simulator();
    if (sim == nullptr || (!options.rig && options.rigSettings.empty())) return nullptr;
    double position = DEFAULT_FOCUS_POSITION;
    for (const auto &[name, value] : options.rigSettings)
        if (name == "focus_position") position = value;
    const auto step = static_cast<unsigned>(std::lround(position));
    // A fraction of a step given on the command line is rounded, so the camera and the position said agree.
    if (step != position) sim->setRig("focus_position", step);
    return std::make_unique<SimulatedFocuser>(*sim, step);
}

} // namespace korvelux::client

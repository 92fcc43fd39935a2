// simulated_focuser.h: the simulated rig's focuser as the front ends drive it (the live page, the Alpaca Focuser):
// whole steps within its travel, moved at once, its position kept here because the simulated camera only takes it.
#pragma once

#include "korvelux/client/library.h"
#include "korvelux/client/simulation.h"

#include <memory>
#include <mutex>

namespace korvelux::client {

// The focuser's travel runs from step 0 to this one.
unsigned simulatedFocuserMaxStep();

// One focuser per camera: every front end in a process that moves it goes through the same object, so the position
// it reports is the one the camera draws its stars with.
class SimulatedFocuser {
  public:
    // position: where the options put the focuser (the camera has it already).
    SimulatedFocuser(SimulatedCamera &camera, unsigned position);

    unsigned position() const;
    // Throws Error(InvalidSetting) for a step beyond the travel, which moves nothing.
    void moveTo(unsigned step);

  private:
    SimulatedCamera &camera_;
    mutable std::mutex mutex_;
    unsigned position_;
};

// The focuser of the rig the options put the camera in, at the position they give it (50000 steps unless they say
// otherwise, rounded to a whole step); nothing when they leave the rig off or the library is the real one.
std::unique_ptr<SimulatedFocuser> simulatedFocuserOf(Library &library, const SimulationOptions &options);

} // namespace korvelux::client

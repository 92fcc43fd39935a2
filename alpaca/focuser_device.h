// focuser_device.h: the Alpaca focuser: the simulated rig's focuser, connected on its own beside the camera, moved at
// once to a position within its travel.
#pragma once

#include "korvelux/client/simulated_focuser.h"

#include <atomic>

namespace korvelux::alpaca {

class FocuserDevice {
  public:
    explicit FocuserDevice(client::SimulatedFocuser &focuser);

    void connect();
    void disconnect();
    bool connected() const;
    // Throws DeviceError(NotConnected) unless connected.
    void checkConnected() const;

    int position() const;
    int maxStep() const;
    // A position beyond the travel stops at its end, as a focuser stops at its limit; the move is done when this
    // returns.
    void move(int position);

  private:
    client::SimulatedFocuser &focuser_;
    std::atomic<bool> connected_{false};
};

} // namespace korvelux::alpaca

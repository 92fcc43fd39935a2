// focuser_device.cpp: the focuser's connection and moves, on the client layer's simulated focuser.
#include "focuser_device.h"

#include "errors.h"

#include "korvelux/client/error.h"

#include <algorithm>

namespace korvelux::alpaca {

// Keeps a connected flag in front of a focuser that it refers to but does not own, so that focuser
// must outlive it. Connecting and disconnecting only change the flag; reading the position and
// moving check it first, while maxStep() answers either way.
FocuserDevice::FocuserDevice(client::SimulatedFocuser &focuser) : focuser_(focuser) {}

void FocuserDevice::connect() { connected_ = true; }

void FocuserDevice::disconnect() { connected_ = false; }

bool FocuserDevice::connected() const { return connected_; }

void FocuserDevice::checkConnected() const {
    if (!connected_) throw DeviceError(ErrorCode::NotConnected, "the focuser is not connected");
}

int FocuserDevice::position() const {
    checkConnected();
    return static_cast<int>(focuser_.position());
}

int FocuserDevice::maxStep() const { return static_cast<int>(client::simulatedFocuserMaxStep()); }

void FocuserDevice::move(int position) {
    checkConnected();
    // Clamped before the cast to unsigned below: -5 becomes 0 rather than a huge step number.
    const int step = std::clamp(position, 0, maxStep());
    try {
        focuser_.moveTo(static_cast<unsigned>(step));
    } catch (const client::Error &e) {
        throw DeviceError(ErrorCode::CameraFailure, std::string("the focuser did not move: ") + e.what());
    }
}

} // namespace korvelux::alpaca

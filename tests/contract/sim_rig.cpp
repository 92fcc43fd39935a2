// sim_rig.cpp: the contract's rig for the simulated camera's own UsbHost, in-process.
#include "contract/gtest_contract.h"

#include "fixtures/driver_state_reset.h"
#include "korvelux/korvelux.h"
#include "korvelux/sim.h"
#include "sim/sim_camera.h"
#include "support/adopt_device.h"

#include <string>

namespace korvelux::contract {

namespace {

// Gives the contract cases a fresh simulated camera in the same process, and lets them unplug it
// or count its pending reads. Opening first closes what an earlier case left, then resets driver
// and camera, and only then finds and adopts the device.
class SimRig final : public ContractRig {
  public:
    void plugAndOpen() override {
        closeUSB();
        resetDriverState();
        ksim_set_time_scale(100.0);
        ksim_reset(1);
        std::string path;
        // A failed ASSERT only leaves this function; the suite's test body checks for it before
        // running the case.
        ASSERT_EQ(usbHost().findFirstDevicePath(path), UsbOutcome::Done);
        test::adoptDevice(path);
    }
    void unplug() override { ksim_set_fault("unplug", 1); }
    unsigned readsOnTheWire() override { return sim::frameStream().readsPending(); }
};

} // namespace

ContractRig &contractRig() {
    // Built on the first call and shared by all cases, so a fresh start depends on plugAndOpen().
    static SimRig rig;
    return rig;
}

} // namespace korvelux::contract

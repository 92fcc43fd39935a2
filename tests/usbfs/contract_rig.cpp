// contract_rig.cpp: the contract's rig for the libusb backend, on the simulated camera emulated at usbfs.
#include "contract/gtest_contract.h"

#include "fixtures/driver_state_reset.h"
#include "fixtures/emulated_bus.h"
#include "sim/sim_camera.h"
#include "support/adopt_device.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace korvelux::contract {

namespace {

// libusb learns of an arrival from a uevent; this bounds the wait for it, so
// that a broken harness fails instead of hanging.
constexpr int ENUMERATION_POLLS = 2000;

class UsbfsRig final : public ContractRig {
  public:
    void plugAndOpen() override {
        release();
        resetDriverState();
        usbfs::EmulatedBus &bus = usbfs::EmulatedBus::instance();
        bus.useFrameStream(true);
        bus.plug(true);
        sim::frameStream().reset();
        char expected[32];
        std::snprintf(expected, sizeof expected, "usb:001:%03u", bus.deviceAddress());
        std::string path;
        for (int i = 0; i < ENUMERATION_POLLS; ++i) {
            if (usbHost().findFirstDevicePath(path) == UsbOutcome::Done && path == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(path, expected);
        test::adoptDevice(path);
    }
    void unplug() override { usbfs::EmulatedBus::instance().unplug(); }
    unsigned readsOnTheWire() override { return usbfs::EmulatedBus::instance().pendingBulkIn(); }
};

} // namespace

ContractRig &contractRig() {
    static UsbfsRig rig;
    return rig;
}

} // namespace korvelux::contract

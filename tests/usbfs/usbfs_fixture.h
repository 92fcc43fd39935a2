// usbfs_fixture.h: a fresh emulated camera and driver state for each usbfs test, and what the wire saw.
#pragma once

#include "fixtures/emulated_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvelux::usbfs {

class UsbfsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    static EmulatedBus &bus() { return EmulatedBus::instance(); }

    // Plugs a camera and waits until libusb lists it; returns its path.
    std::string plugAndFind(bool firmwareRunning);
    // Waits until libusb no longer lists a camera.
    void waitUntilGone();
    // Opens the camera's handles into the driver state, as a connection does.
    void openDirect(bool firmwareRunning = true);
    void closeDirect();

    // The control requests the device received, in order.
    static std::vector<WireRecord> controls();
    static std::vector<WireRecord> records(WireRecord::Kind kind);
};

} // namespace korvelux::usbfs

// connection_test_support.h: what the connection tests share: the expected load sequence and handle checks.
#pragma once

#include "support/sim_camera_fixture.h"

#include "usb/device_handles.h"
#include "wire/firmware_image.h"
#include "wire/request_codes.h"

#include <vector>

namespace korvelux::test {

class ConnectionTest : public SimCameraTest {
  protected:
    // One firmware load as the controller must receive it: CPUCS 1, every
    // record of the image in table order, CPUCS 0.
    static std::vector<sim::MemoryWrite> oneLoad() {
        std::vector<sim::MemoryWrite> writes{{CPUCS_ADDRESS, {1}}};
        for (const FirmwareRecord *r = firmwareImage; r->type == 0; ++r)
            writes.push_back({r->address, {r->data, r->data + r->length}});
        writes.push_back({CPUCS_ADDRESS, {0}});
        return writes;
    }

    static void expectClosedAndReleased() {
        EXPECT_FALSE(deviceOpen());
        EXPECT_EQ(deviceHandles().usbInterface.load(), INVALID_OS_HANDLE);
        EXPECT_EQ(sim::heldHandles(), sim::HandleCounts{});
    }

    static void expectOneCameraOpen() {
        EXPECT_TRUE(deviceOpen());
        EXPECT_EQ(sim::heldHandles(), (sim::HandleCounts{1, 1}));
    }
};

} // namespace korvelux::test

// bus_faults_test.cpp: the camera leaving the usbfs bus at bad moments: each ends cleanly and the next openUSB works.
#include "fixtures/emulated_bus.h"

#include "support/test_pattern.h"

#include "korvelux/korvelux.h"
#include "sim/sim_camera.h"

#include <gtest/gtest.h>

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace korvelux::usbfs {
namespace {

using test::patternMismatch;

// Guards against a hang, never against a slow machine.
constexpr auto HANG_GUARD = std::chrono::seconds(60);

template <typename Condition> bool waitFor(Condition done) {
    const auto until = std::chrono::steady_clock::now() + HANG_GUARD;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class BusFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        closeUSB();
        bus().useFrameStream(true);
    }
    void TearDown() override { closeUSB(); }
    static EmulatedBus &bus() { return EmulatedBus::instance(); }

    // A camera running its firmware is plugged in; openUSB and a frame work.
    static void expectAGoodFrameFromANewCamera() {
        bus().plug(true);
        ASSERT_TRUE(sim::setFault("test_pattern", 1));
        ASSERT_EQ(openUSB(0), 1);
        SetFrame(0, 0, 64, 20);
        SetExpoTime(5);
        Exposure(nullptr);
        EXPECT_EQ(isExposing(), 0);
        EXPECT_EQ(patternMismatch(getbufptr(), 64, 20, 0), "");
    }
};

TEST_F(BusFaults, UnpluggedDuringTheFirmwareLoad) {
    bus().plug(false);
    std::thread cable([] {
        // A third of the image is in when the cable comes out.
        waitFor([] { return sim::camera().loadWrites().size() >= 120 || !bus().devicePresent(); });
        bus().unplug();
    });
    EXPECT_EQ(openUSB(0), 0);
    cable.join();
    EXPECT_EQ(DEBUG(99), -1); // closed
    expectAGoodFrameFromANewCamera();
}

TEST_F(BusFaults, UnpluggedWhileControlTransfersRun) {
    bus().plug(true);
    ASSERT_EQ(openUSB(0), 1);
    std::atomic<bool> stop{false};
    std::atomic<unsigned> calls{0};
    std::thread host([&] {
        while (!stop) {
            DEBUG(99);
            GuideCommand(1, 10);
            ++calls;
        }
    });
    ASSERT_TRUE(waitFor([&] { return calls >= 5; }));
    bus().unplug();
    const unsigned atUnplug = calls;
    // Every call still returns: the transfers fail quietly.
    ASSERT_TRUE(waitFor([&] { return calls >= atUnplug + 5; }));
    stop = true;
    host.join();
    EXPECT_EQ(DEBUG(99), 99);
    closeUSB();
    expectAGoodFrameFromANewCamera();
}

TEST_F(BusFaults, TheCameraReturnsAtANewAddressDuringAnExposure) {
    bus().plug(true);
    ASSERT_TRUE(sim::setFault("test_pattern", 1));
    ASSERT_EQ(openUSB(0), 1);
    sem_t done;
    ASSERT_EQ(sem_init(&done, 0, 0), 0);
    ExposureSemaphore(&done);
    SetFrame(0, 0, 640, 480);
    SetExpoTime(60000);
    ThreadedExposure(nullptr);
    ASSERT_TRUE(waitFor([] { return bus().pendingBulkIn() > 0; }));
    const std::uint8_t oldAddress = bus().deviceAddress();
    bus().plug(true); // the old device leaves; a new one comes at another address
    EXPECT_NE(bus().deviceAddress(), oldAddress);
    // The exposure ends without a frame: its reads belonged to the old device.
    ASSERT_TRUE(waitFor([] { return isExposing() == 0; }));
    int released = -1;
    sem_getvalue(&done, &released);
    EXPECT_EQ(released, 0);
    ExposureSemaphore(nullptr);
    sem_destroy(&done);
    EXPECT_EQ(DEBUG(99), 99); // the old handles reach nothing
    closeUSB();
    ASSERT_TRUE(sim::setFault("test_pattern", 1));
    ASSERT_EQ(openUSB(0), 1);
    SetFrame(0, 0, 64, 20);
    SetExpoTime(5);
    Exposure(nullptr);
    EXPECT_EQ(patternMismatch(getbufptr(), 64, 20, 0), "");
}

} // namespace
} // namespace korvelux::usbfs

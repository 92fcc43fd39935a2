// client_fixture.h: one simulated-camera library for the whole test program, and a fresh camera on it per test.
#pragma once

#include "entry_points.h"
#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace korvelux::client::test {

// Fifty times real time: fast, yet the driver's bulk time-out (2 s of camera time) stays well above the host's
// scheduling delays on a busy machine.
inline constexpr double TEST_TIME_SCALE = 50.0;

// libkorvelux-sim, loaded once: the driver keeps one camera per process and its state for the library's life.
const std::shared_ptr<Library> &simLibrary();

// The camera request codes the tests count.
inline constexpr unsigned REQ_GUIDE = 0x10;
inline constexpr unsigned REQ_PROGRAM = 0x11;

class SimCameraTest : public testing::Test {
  protected:
    // A new simulated camera on the bus, running its firmware, at the test time scale.
    void SetUp() override;
    void TearDown() override;

    SimulatedCamera &sim() { return *simLibrary()->simulator(); }
    const EntryPoints &driver() { return simLibrary()->entryPoints(); }
    Camera &openCamera();
    Settings quickSettings(Window window, unsigned binning = 1, unsigned exposureMs = 5) const;

    std::unique_ptr<Camera> camera_;
};

// The kind of the Error a call throws; fails the test when it throws nothing or something else.
ErrorKind errorKindOf(const std::function<void()> &call);

} // namespace korvelux::client::test

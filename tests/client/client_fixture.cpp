// client_fixture.cpp: the shared simulated library and the per-test camera.
#include "client_fixture.h"

namespace korvelux::client::test {

// A function-local static loads the library on the first call, and later calls share it. Tests
// reach the simulator and the driver through it, while the camera belongs to the fixture and is
// destroyed in TearDown, before the next test resets the simulator.
const std::shared_ptr<Library> &simLibrary() {
    static const std::shared_ptr<Library> library = Library::load(LibraryKind::Simulated);
    return library;
}

void SimCameraTest::SetUp() {
    sim().reset(true);
    sim().setTimeScale(TEST_TIME_SCALE);
}

void SimCameraTest::TearDown() { camera_.reset(); }

Camera &SimCameraTest::openCamera() {
    camera_ = std::make_unique<Camera>(simLibrary());
    return *camera_;
}

Settings SimCameraTest::quickSettings(Window window, unsigned binning, unsigned exposureMs) const {
    Settings s;
    s.window = window;
    s.binning = binning;
    s.exposureMs = exposureMs;
    return s;
}

ErrorKind errorKindOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const Error &e) {
        return e.kind();
    }
    ADD_FAILURE() << "no client error was thrown";
    // Reached after the failure is recorded; the value merely completes the function.
    return ErrorKind::LibraryMissing;
}

} // namespace korvelux::client::test

// guider_fixture.cpp: the shared simulated library, and a camera, guider and server per test.
#include "guider_fixture.h"

namespace korvelux::guider::test {
namespace {

const std::shared_ptr<client::Library> &simLibrary() {
    static const std::shared_ptr<client::Library> library = client::Library::load(client::LibraryKind::Simulated);
    return library;
}

} // namespace

client::SimulatedCamera &GuiderTest::sim() { return *simLibrary()->simulator(); }

void GuiderTest::SetUp() {
    sim().reset(true);
    sim().resetRig(); // a reset keeps the rig's settings: each test starts from the still field
    sim().setTimeScale(GUIDER_TIME_SCALE);
    camera_ = std::make_unique<client::Camera>(simLibrary());
    frames_ = std::make_unique<CameraFrames>(*camera_);
}

void GuiderTest::TearDown() {
    server_.reset();
    guider_.reset();
    frames_.reset();
    camera_.reset();
}

GuiderSettings GuiderTest::quickSettings() {
    GuiderSettings s;
    s.frames.exposureMs = 500;
    s.frames.window = {512, 384, 1024, 768};
    s.pixelScale = 1.5;
    s.ditherSeed = 11;
    return s;
}

void GuiderTest::start(GuiderSettings settings, ServerLimits limits) {
    guider_ = std::make_unique<Guider>(*frames_, *frames_, std::move(settings));
    server_ = std::make_unique<Phd2Server>(*guider_, "127.0.0.1", 0, 1, limits);
}

} // namespace korvelux::guider::test

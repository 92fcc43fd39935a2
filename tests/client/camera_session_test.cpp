// camera_session_test.cpp: opening and closing the camera by RAII, and what a closed camera answers.
#include "client_fixture.h"

namespace korvelux::client::test {
namespace {

// These tests look at a camera from two sides: what the Camera object answers or throws, and what
// the driver and the simulator beneath it report. The fixture's SetUp has put a fresh simulated
// camera on the bus before each body runs. A fault is set before the construction or capture it is
// meant to spoil. Tests that open a camera of their own use a local one, the others go through
// openCamera, so that two are never open on the one driver.
class CameraSession : public SimCameraTest {};

constexpr int SIM_FIRMWARE_VERSION = 20121005;

TEST_F(CameraSession, OpensOnConstructionAndClosesWhenItGoesAlsoOnAnErrorPath) {
    {
        // The inner block ends this camera's life, so the driver query after it sees what the
        // destructor left behind.
        Camera camera(simLibrary());
        EXPECT_TRUE(camera.isOpen());
        EXPECT_EQ(camera.firmwareVersion(), SIM_FIRMWARE_VERSION);
        EXPECT_EQ(driver().DEBUG(KORVELUX_QUERY_FIRMWARE_VERSION), SIM_FIRMWARE_VERSION);
    }
    EXPECT_EQ(driver().DEBUG(KORVELUX_QUERY_FIRMWARE_VERSION), -1) << "the camera was closed";

    // Unwinding destroys the camera before the handler is entered. The query below therefore shows
    // that closing does not depend on reaching the end of the scope normally.
    try {
        Camera camera(simLibrary());
        throw std::runtime_error("a host's error while the camera is open");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(driver().DEBUG(KORVELUX_QUERY_FIRMWARE_VERSION), -1) << "the camera was closed";
}

TEST_F(CameraSession, ACameraThatCannotBeOpenedSaysWhy) {
    struct Case {
        const char *fault;
        long value;
        ErrorKind kind;
        const char *said;
    };
    const Case cases[] = {
        {"no_camera", 1, ErrorKind::NoCamera, "no camera found (is it plugged in, and may this user open it?)"},
        {"refuse_open", 1, ErrorKind::NoCamera, "no camera found"},
        {"firmware_version", 20100101, ErrorKind::FirmwareRejected,
         "the camera was found but could not be used: its firmware version is not the one this driver accepts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // Resetting comes before the fault is set, so a case starts from a working camera and not
        // from the previous case's trouble.
        sim().reset(true);
        sim().setFault(c.fault, c.value);
        try {
            Camera camera(simLibrary());
            ADD_FAILURE() << "opened";
        } catch (const Error &e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
}

TEST_F(CameraSession, AClosedCameraRefusesEverythingButClosingAgain) {
    Camera &camera = openCamera();
    camera.close();
    EXPECT_FALSE(camera.isOpen());
    EXPECT_FALSE(camera.isExposing());
    // Counted after the close, so a guide request sent by one of the refused calls below would
    // show up as a difference.
    const unsigned guides = sim().requestCount(REQ_GUIDE);
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"capture", [&] { camera.capture(); }},
        {"apply", [&] { camera.apply(Settings{}); }},
        {"pulse", [&] { camera.pulse(GuideDirection::North, 100); }},
        {"guide", [&] { camera.guide(GUIDE_PLUS_X, 100, -1); }},
        {"stopGuide", [&] { camera.stopGuide(true, true); }},
        {"firmwareVersion", [&] { camera.firmwareVersion(); }},
    };
    for (const auto &[name, call] : calls)
        EXPECT_EQ(errorKindOf(call), ErrorKind::NotOpen) << name;
    EXPECT_EQ(sim().requestCount(REQ_GUIDE), guides);
    camera.cancel(); // nothing to cancel
    camera.close();
}

TEST_F(CameraSession, ReopenBringsBackACameraThatLeftWithTheSameSettings) {
    Camera &camera = openCamera();
    const Settings settings = quickSettings({100, 51, 64, 40}, 1, 10);
    camera.apply(settings);
    sim().setFault("unplug", 1);
    EXPECT_EQ(errorKindOf([&] { camera.capture(); }), ErrorKind::FrameFailed);

    sim().reset(true); // plugged in again
    sim().setFault("test_pattern", 1);
    camera.reopen();
    EXPECT_TRUE(camera.isOpen());
    EXPECT_EQ(camera.settings(), settings);
    std::array<std::uint8_t, 64> block{};
    ASSERT_TRUE(sim().lastBlock(block)) << "reopening programs the settings again";
    // The row is sent high byte first: 51 plus the offset of 20 is 71, so byte 10 is 0 and byte 11
    // is 71.
    EXPECT_EQ((block[10] << 8) | block[11], 51 + 20);
    const Frame frame = camera.capture();
    EXPECT_EQ(frame.width(), 64u);
    EXPECT_EQ(frame.height(), 40u);
}

} // namespace
} // namespace korvelux::client::test

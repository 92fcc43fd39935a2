// control_protocol_test.cpp: the device query, the abort byte and the guide requests.
#include "support/sim_camera_fixture.h"

#include "wire/request_codes.h"

namespace korvelux::test {
namespace {

// Checks the query, abort and guide calls from both ends: the value the caller gets, and the
// requests or guide state the simulated camera recorded. openDirect has to come first, since
// without a connection no request reaches the camera.
class ControlProtocolTest : public SimCameraTest {};

TEST_F(ControlProtocolTest, NoCameraMeansNoTransfer) {
    EXPECT_EQ(DEBUG(99), -1);
    CancelExposure();
    EXPECT_EQ(GuideCommand(1, 150), 1);
    EXPECT_EQ(GuideCommandXY(1, 1, 1), 1);
    EXPECT_EQ(CancelGuide(1, 1), 1);
    EXPECT_TRUE(sim::camera().requestLog().empty());
}

TEST_F(ControlProtocolTest, QueryAnswersTheFirmwareVersion) {
    openDirect();
    EXPECT_EQ(DEBUG(99), 20121005);
    EXPECT_EQ(DEBUG(5), 0);
    EXPECT_EQ(ksim_request_count(REQ_QUERY), 2u);
}

// A failed query hands back its own argument, so a caller cannot tell it from an answer of the
// same value.
TEST_F(ControlProtocolTest, AStalledQueryReturnsTheQueryItself) {
    openDirect();
    ksim_set_fault("fail_request", REQ_QUERY);
    EXPECT_EQ(DEBUG(99), 99);
    EXPECT_EQ(DEBUG(-7), -7);
}

TEST_F(ControlProtocolTest, QueryNumberIsCutTo16BitsInTheIndex) {
    openDirect();
    EXPECT_EQ(DEBUG(0x10063), 20121005); // 0x10063 & 0xFFFF == 99
}

// Positive durations are multiplied by ten, so 150 arrives as 1500, while -1 passes unchanged
// rather than as -10. The direction keeps its low 16 bits: 0x12345 arrives as 0x2345.
TEST_F(ControlProtocolTest, GuidePulsesTravelInTenthsOfAMillisecond) {
    openDirect();
    const struct {
        unsigned direction;
        int x, y;
        std::uint16_t wireDirection;
        std::int32_t wireX, wireY;
    } cases[] = {
        {0x0005, 150, 150, 0x0005, 1500, 1500},
        {0x0002, -1, 20, 0x0002, -1, 200},
        {0x12345, 0, -1, 0x2345, 0, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GuideCommandXY(c.direction, c.x, c.y), 0);
        const sim::GuideState g = sim::camera().guide();
        EXPECT_EQ(g.direction, c.wireDirection);
        EXPECT_EQ(g.xDuration, c.wireX);
        EXPECT_EQ(g.yDuration, c.wireY);
    }
    // The single duration goes to both axes.
    EXPECT_EQ(GuideCommand(0x0001, 150), 0);
    EXPECT_EQ(sim::camera().guide().xDuration, 1500);
    EXPECT_EQ(sim::camera().guide().yDuration, 1500);
}

// Any non-zero argument selects its axis, negative ones included: (0, -3) stops only Y. With both
// zero the call still returns 0 but sends nothing.
TEST_F(ControlProtocolTest, CancelGuidePicksTheStopRequestByAxis) {
    openDirect();
    const struct {
        int stopX, stopY;
        int request; // -1: nothing is sent
    } cases[] = {{0, 0, -1}, {5, 1, REQ_GUIDE_STOP_BOTH}, {1, 0, REQ_GUIDE_STOP_X}, {0, -3, REQ_GUIDE_STOP_Y}};
    for (const auto &c : cases) {
        const auto before = sim::camera().requestLog().size();
        EXPECT_EQ(CancelGuide(c.stopX, c.stopY), 0);
        const auto log = sim::camera().requestLog();
        if (c.request < 0) {
            EXPECT_EQ(log.size(), before);
        } else {
            ASSERT_EQ(log.size(), before + 1);
            EXPECT_EQ(log.back(), c.request);
        }
    }
}

// Here 0 only means that a camera was connected; without one these calls return 1.
TEST_F(ControlProtocolTest, GuideCommandsReportSuccessEvenWhenTheCameraStalls) {
    openDirect();
    ksim_set_fault("control_fail", 1);
    EXPECT_EQ(GuideCommand(1, 10), 0);
    EXPECT_EQ(CancelGuide(1, 1), 0);
}

} // namespace
} // namespace korvelux::test

// exposure_recovery_test.cpp: after a refused block or a frame of the wrong size, the next frame is good.
#include "support/exposure_fixture.h"

#include "camera/camera_state.h"
#include "image/frame_buffers.h"
#include "sim/sim_camera.h"
#include "wire/request_codes.h"

namespace korvelux::test {
namespace {

class ExposureRecovery : public ExposureTest {
  protected:
    void SetUp() override {
        ExposureTest::SetUp();
        ksim_set_time_scale(20.0);
        openCamera();
    }

    // The next exposure delivers the window's latest frame in one read.
    void expectAGoodFrameReadOnce(const Window &w) {
        const std::uint64_t readsBefore = sim::frameStream().readsStarted();
        Exposure(nullptr);
        ASSERT_EQ(pendingReleases(), 1);
        ASSERT_TRUE(waitForFrame());
        const auto frame = static_cast<unsigned>(sim::frameStream().framesStarted() - 1);
        EXPECT_EQ(patternMismatch(rawBuffer(), w.width, w.height, frame), "");
        EXPECT_EQ(sim::frameStream().readsStarted() - readsBefore, 1u);
    }

    // 64 x 20: lines of 577 bytes, 11,540 bytes in one read.
    static constexpr Window SMALL{0, 0, 64, 20, 1};
    // 96 x 30 at another place: another line length and frame size.
    static constexpr Window OTHER{10, 7, 96, 30, 1};
};

TEST_F(ExposureRecovery, ABlockTheCameraRefusedIsSentAgainByTheNextExposure) {
    requestWindow(SMALL);
    ASSERT_EQ(ProgramCamera(0), 1);
    ASSERT_EQ(ksim_set_fault("fail_request", REQ_PROGRAM), 0);
    requestWindow(OTHER);
    // The camera keeps the old window: reading its stream with the new
    // geometry would only wait for a frame of the wrong shape.
    Exposure(nullptr);
    EXPECT_EQ(isExposing(), 0);
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(sim::frameStream().readsStarted(), 0u);
    EXPECT_EQ(cameraState().appliedSettings.width, SMALL.width);

    ASSERT_EQ(ksim_set_fault("fail_request", -1), 0);
    expectAGoodFrameReadOnce(OTHER);
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 3u); // taken, refused, taken
}

struct WrongFrame {
    const char *name;
    const char *fault;
    long bytes;
};

void PrintTo(const WrongFrame &c, std::ostream *os) { *os << c.name; }

class ExposureResync : public ExposureRecovery, public ::testing::WithParamInterface<WrongFrame> {};

// The leftover of a frame that came long must not be read as the start of the
// next one: the exposure after the fault clears reads its frame once.
TEST_P(ExposureResync, TheFrameAfterAWrongOneIsReadOnce) {
    const WrongFrame &c = GetParam();
    requestWindow(SMALL);
    ASSERT_EQ(ksim_set_fault(c.fault, c.bytes), 0);
    Exposure(nullptr);
    EXPECT_EQ(pendingReleases(), 0);
    ASSERT_EQ(ksim_set_fault(c.fault, 0), 0);
    expectAGoodFrameReadOnce(SMALL);
}

const WrongFrame WRONG_FRAMES[] = {
    {"LongByPartOfARead", "long_frame", 400000},
    {"LongByTenMegabytes", "long_frame", 10000000},
    {"LongByAByte", "long_frame", 1},
    {"ShortByAByte", "short_frame", 1},
};

INSTANTIATE_TEST_SUITE_P(Faults, ExposureResync, ::testing::ValuesIn(WRONG_FRAMES),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace korvelux::test

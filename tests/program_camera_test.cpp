// program_camera_test.cpp: sending settings to the simulated camera only when they changed.
#include "support/sim_camera_fixture.h"

#include "camera/camera_state.h"
#include "camera/register_block.h"
#include "fixtures/driver_state_reset.h"
#include "sim/block_decoder.h"
#include "wire/request_codes.h"

#include <vector>

namespace korvelux::test {
namespace {

// The tests record settings through the driver's own calls, run ProgramCamera, and compare what
// the simulated camera received with what cameraState() holds. ProgramCamera sends only when the
// requested settings differ from the applied ones, and it returns 0 when there was nothing to
// send. Driver sleeps and request counts add up over a test, so a test that measures one step
// clears the sleeps just before it and allows for earlier requests in its counts.
class ProgramCameraTest : public SimCameraTest {
  protected:
    void SetUp() override {
        SimCameraTest::SetUp();
        openDirect();
    }
    // Only records the request: nothing is sent until ProgramCamera runs. The defaults come first
    // so that the values set after them stand.
    void requestWorkedExample(unsigned binning) {
        setDefaults();
        SetFrame(0, 0, 2048, 1536);
        SetExpoTime(100);
        SetGain(8, 8, 8, 0);
        SetBinning(binning);
    }
};

TEST_F(ProgramCameraTest, WithoutACameraReturns1AndTouchesNothing) {
    closeUSB();
    // Clears what opening the camera left in the driver, so the zeros checked below can only have
    // been changed by ProgramCamera.
    resetDriverState();
    SetFrame(0, 0, 64, 64);
    EXPECT_EQ(ProgramCamera(0), 1);
    EXPECT_EQ(cameraState().geometry.imageWidth, 0u);
    EXPECT_EQ(cameraState().appliedSettings.width, 0u);
    // The return value is 1 here as it is after a successful send, so the request count is what
    // shows that nothing went out.
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 0u);
}

TEST_F(ProgramCameraTest, SendsTheWorkedBlockAfterHighVolumeAndSettles) {
    requestWorkedExample(1);
    EXPECT_EQ(ProgramCamera(0), 1);
    const std::vector<std::uint8_t> order{REQ_HIGH_VOLUME, REQ_PROGRAM};
    EXPECT_EQ(sim::camera().requestLog(), order);
    EXPECT_EQ(lastBlock(), computeProgramming(cameraState().appliedSettings, {8, 8, 8}).block);
    // Two bytes are pinned as plain numbers, because the comparison above would miss an error made
    // inside computeProgramming itself.
    EXPECT_EQ(lastBlock()[28], 0x03);
    EXPECT_EQ(lastBlock()[29], 0xA9);
    // Binning changed from 0, so the longer settle applies.
    EXPECT_EQ(sim::driverSleeps(), (std::vector<std::uint32_t>{200, 1000}));
    // At 24000 bytes per millisecond the frame takes about 163 ms, longer than the 100 ms
    // exposure, so nothing is added to the base of 2000.
    EXPECT_EQ(sim::camera().pipeTimeout(), 2000u);
    // 2561 * 1536 is 3933696, exactly 7683 packets of 512 bytes, and the frame then has one byte
    // more.
    EXPECT_EQ(cameraState().geometry.frameBytes, 2561u * 1536u + 1u);
}

TEST_F(ProgramCameraTest, PipeTimeoutUsesTheWholeExcessOfALongExposure) {
    requestWorkedExample(2);
    ProgramCamera(0);
    EXPECT_EQ(sim::camera().pipeTimeout(), 2039u);
    SetExpoTime(0xFFFFFFFFu); // 60 s
    ProgramCamera(0);
    // The division is in whole numbers and gives 61, so the excess is 59939 and the timeout 61939.
    // The same sum at 100 ms gives 39, hence the 2039 above.
    const std::uint32_t excess = 60000 - 1482675 / 24000;
    EXPECT_EQ(sim::camera().pipeTimeout(), excess + 2000);
}

TEST_F(ProgramCameraTest, NothingChangedSendsNothing) {
    requestWorkedExample(1);
    EXPECT_EQ(ProgramCamera(0), 1);
    sim::clearDriverSleeps();
    // The settle flag alone does not cause a send.
    EXPECT_EQ(ProgramCamera(1), 0);
    SetExpoTime(100); // the value already requested
    SetBinning(0);    // taken as 1, already requested
    EXPECT_EQ(ProgramCamera(0), 0);
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 1u);
    EXPECT_EQ(ksim_request_count(REQ_HIGH_VOLUME), 1u);
    EXPECT_TRUE(sim::driverSleeps().empty());
}

TEST_F(ProgramCameraTest, AGainChangeResendsTheWholeBlockWithEverythingElseIdentical) {
    requestWorkedExample(1);
    ProgramCamera(0);
    auto before = lastBlock();
    sim::clearDriverSleeps();
    SetGain(8, 9, 8, 0);
    EXPECT_EQ(ProgramCamera(0), 1);
    auto after = lastBlock();
    EXPECT_EQ(after[3], 9);
    EXPECT_EQ(after[9], 9);
    // The changed gain sits in two places of the block. Putting the old value back in both lets
    // one comparison cover all the remaining bytes.
    after[3] = after[9] = 8;
    EXPECT_EQ(after, before);
    EXPECT_EQ(ksim_request_count(REQ_HIGH_VOLUME), 2u);
    EXPECT_EQ(sim::driverSleeps(), (std::vector<std::uint32_t>{200})); // binning unchanged, no settle
}

TEST_F(ProgramCameraTest, SettleFlagAndBinningChangeAddASecond) {
    requestWorkedExample(1);
    ProgramCamera(0);
    sim::clearDriverSleeps();
    // Without a changed setting the next call would send nothing and not sleep at all, whatever
    // its flag.
    SetExpoTime(50);
    ProgramCamera(1);
    EXPECT_EQ(sim::driverSleeps(), (std::vector<std::uint32_t>{200, 1000}));
    sim::clearDriverSleeps();
    SetBinning(2);
    ProgramCamera(0);
    EXPECT_EQ(sim::driverSleeps(), (std::vector<std::uint32_t>{200, 1000}));
}

TEST_F(ProgramCameraTest, HighVolumeTravelsInTheIndex) {
    requestWorkedExample(1);
    HighVolumeUSB(0x12345);
    ProgramCamera(0);
    // The index of a USB control request has 16 bits, so 0x12345 arrives as 0x2345.
    EXPECT_EQ(sim::camera().highVolume(), 0x2345);
}

TEST_F(ProgramCameraTest, ABlockTheCameraRefusedIsSentAgain) {
    requestWorkedExample(1);
    ASSERT_EQ(ksim_set_fault("fail_request", REQ_PROGRAM), 0);
    // A refused block also returns 1, so the caller cannot tell from the value that it failed.
    EXPECT_EQ(ProgramCamera(0), 1);
    EXPECT_EQ(ksim_last_block(std::array<unsigned char, 64>{}.data()), 0);
    EXPECT_EQ(cameraState().appliedSettings.width, 0u); // the camera holds no new window
    EXPECT_EQ(cameraState().geometry.frameBytes, 0u);
    ASSERT_EQ(ksim_set_fault("fail_request", -1), 0);
    // Nothing was requested anew, but the refused settings were never marked as applied, so they
    // still count as a change.
    EXPECT_EQ(ProgramCamera(0), 1);
    EXPECT_EQ(lastBlock(), computeProgramming(cameraState().appliedSettings, {8, 8, 8}).block);
    EXPECT_EQ(cameraState().geometry.frameBytes, 2561u * 1536u + 1u);
    EXPECT_EQ(ProgramCamera(0), 0);
    // The refused attempt and the successful one are both counted; the call in between that
    // returned 0 adds none.
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 2u);
}

TEST_F(ProgramCameraTest, OtherFailedRequestsStayQuiet) {
    requestWorkedExample(1);
    ASSERT_EQ(ksim_set_fault("fail_request", REQ_HIGH_VOLUME), 0);
    EXPECT_EQ(ProgramCamera(0), 1);
    EXPECT_EQ(lastBlock(), computeProgramming(cameraState().appliedSettings, {8, 8, 8}).block);
    EXPECT_EQ(ProgramCamera(0), 0);
    // A failed high-volume request neither stops the block nor is tried again: the settings count
    // as applied and the next call sends nothing.
    EXPECT_EQ(ksim_request_count(REQ_HIGH_VOLUME), 1u);
}

TEST_F(ProgramCameraTest, BinningZeroFromAnOpenWithoutDefaultsProgramsBinning1) {
    SetFrame(0, 0, 2048, 1536);
    SetExpoTime(100);
    SetGain(8, 8, 8, 0);
    SetVBLANK(0);
    // Written straight into the state, because setDefaults is left out here to keep the binning at
    // 0.
    cameraState().requestedSettings.hBlank = 142;
    ASSERT_EQ(cameraState().requestedSettings.binning, 0u);
    ProgramCamera(0);
    // The expected block is computed from the applied settings with binning forced to 1, so 0 and
    // 1 must program the camera alike.
    CaptureSettings one = cameraState().appliedSettings;
    one.binning = 1;
    EXPECT_EQ(lastBlock(), computeProgramming(one, {8, 8, 8}).block);
    EXPECT_EQ(cameraState().geometry.lineLength, 2561u);
}

// The camera's own reading of each block must agree with the geometry the
// driver uses to read and strip the stream.
TEST_F(ProgramCameraTest, CameraReadsTheSameGeometryFromEveryBlock) {
    struct Window {
        unsigned x, y, w, h;
    };
    // The windows include a single pixel, odd origins and sizes, and ones that end exactly at the
    // sensor's edge, such as 2040 + 8 = 2048 and 1530 + 6 = 1536.
    const Window windows[] = {{0, 0, 2048, 1536}, {0, 0, 1, 1},     {3, 5, 101, 77},    {100, 200, 640, 480},
                              {1000, 3, 948, 2},  {1, 1, 949, 999}, {2040, 1530, 8, 6}, {17, 0, 1500, 1536}};
    const unsigned exposures[] = {0, 1, 30, 250, 5000, 60000};
    const unsigned gains[] = {0, 26, 100};
    unsigned n = 0;
    for (unsigned binning : {1u, 2u})
        for (const Window &win : windows)
            for (unsigned exposure : exposures) {
                SetBinning(binning);
                SetFrame(win.x, win.y, win.w, win.h);
                SetExpoTime(exposure);
                // The blanking and the order of the gains vary with the running count, which
                // spreads their values over the cases without more nested loops.
                SetVBLANK((n * 6) % 40);
                SetGainPCT(gains[n % 3], gains[(n + 1) % 3], gains[(n + 2) % 3]);
                ++n;
                sim::clearDriverSleeps();
                // The exposure differs from the previous step each time, so a return of 0 would
                // mean that a change was missed.
                ASSERT_EQ(ProgramCamera(0), 1);
                const auto r = sim::camera().readout();
                ASSERT_TRUE(r.has_value());
                const std::string where = "bin " + std::to_string(binning) + " window " + std::to_string(win.x) + "," +
                                          std::to_string(win.y) + " " + std::to_string(win.w) + "x" +
                                          std::to_string(win.h) + " exposure " + std::to_string(exposure);
                EXPECT_EQ(r->binning, binning) << where;
                EXPECT_EQ(r->lineLength, cameraState().geometry.lineLength) << where;
                EXPECT_EQ(r->frameBytes, cameraState().geometry.frameBytes) << where;
                EXPECT_GE(r->streamedColumns, cameraState().geometry.imageWidth) << where;
                EXPECT_LE(r->streamedColumns, cameraState().geometry.lineLength) << where;
                EXPECT_EQ(r->windowY, win.y) << where;
                // The camera starts on a multiple of 2 columns, or of 4 when binning by 2: an x of
                // 3 is read from 2 or from 0.
                EXPECT_EQ(r->windowX, win.x & (binning == 2 ? ~3u : ~1u)) << where;
                // The camera streams the image lines the driver expects, plus
                // at most the one byte past a packet boundary.
                EXPECT_EQ(r->frameBytes / cameraState().geometry.lineLength, cameraState().geometry.imageHeight)
                    << where;
                // Integration: what was asked to within a line, or to within the
                // millisecond the camera's timer counts in for long exposures.
                const double lineMs = cameraState().geometry.lineLength / 24000.0;
                // A line of 2561 bytes lasts about 0.107 ms, so a request of 30 ms may come out
                // between 29.893 and 31 ms. A request of 0 gives exactly one line.
                if (exposure > 0) {
                    EXPECT_GE(r->exposureMs + lineMs, static_cast<double>(exposure)) << where;
                    EXPECT_LE(r->exposureMs, exposure + 1.0) << where;
                } else {
                    EXPECT_NEAR(r->exposureMs, lineMs, 1e-9) << where;
                }
                // The driver's timeout must cover the part of the exposure that the camera itself
                // reports as left over, plus the base of 2000.
                EXPECT_EQ(sim::camera().pipeTimeout(), r->exposureRemainderMs + 2000u) << where;
            }
}

} // namespace
} // namespace korvelux::test

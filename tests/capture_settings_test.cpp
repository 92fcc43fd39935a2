// capture_settings_test.cpp: the setters' clamps and rejections, and the gain table.
#include "camera/camera_state.h"
#include "camera/capture_settings.h"
#include "fixtures/driver_state_reset.h"
#include "korvelux/korvelux.h"
#include "usb/device_handles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvelux {
namespace {

// Checks what the setters store in the driver's shared camera state: a test calls an entry point,
// then reads requestedSettings or requestedGains back directly. The fixture resets that state
// first, so no test depends on what an earlier one stored. The two GainPercentToCode tests call a
// plain conversion and do without the fixture.
class CaptureSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { resetDriverState(); }
    static const CaptureSettings &requested() { return cameraState().requestedSettings; }
};

TEST_F(CaptureSettingsTest, ExposureIsClampedToSixtySeconds) {
    const struct {
        unsigned asked, stored;
    } cases[] = {{0, 0}, {1, 1}, {59999, 59999}, {60000, 60000}, {60001, 60000}, {0xFFFFFFFFu, 60000}};
    for (const auto &c : cases) {
        SetExpoTime(c.asked);
        EXPECT_EQ(requested().exposureMs, c.stored) << c.asked;
    }
}

// The order matters: 2 is stored first so that a rejected 3 shows as 2 kept and not as a fall back
// to 1, and zero comes last to turn the 2 into 1.
TEST_F(CaptureSettingsTest, BinningTakesZeroAsOneAndIgnoresOtherValues) {
    SetBinning(2);
    EXPECT_EQ(requested().binning, 2u);
    SetBinning(3);
    EXPECT_EQ(requested().binning, 2u);
    SetBinning(0xFFFFFFFFu);
    EXPECT_EQ(requested().binning, 2u);
    SetBinning(0);
    EXPECT_EQ(requested().binning, 1u);
}

TEST_F(CaptureSettingsTest, FrameMustLieOnTheSensorOrIsIgnoredWhole) {
    SetFrame(0, 0, 2048, 1536);
    EXPECT_EQ(requested().width, 2048u);
    EXPECT_EQ(requested().height, 1536u);
    // No rejected case below repeats one of these four values in the same field, so a window
    // stored even in part would show.
    SetFrame(10, 20, 30, 40);
    const struct {
        unsigned x, y, w, h;
    } rejected[] = {
        {1, 0, 2048, 100},        // one column too far
        {0, 1, 100, 1536},        // one row too far
        {2049, 0, 0, 0},          // start beyond the sensor
        {16, 0, 0xFFFFFFF0u, 10}, // x + w wraps around to 0
        {0, 16, 10, 0xFFFFFFF0u}, // y + h wraps around to 0
        {0xFFFFFFFFu, 0, 1, 1},   // wraps to 0 as well
    };
    for (const auto &r : rejected) {
        SetFrame(r.x, r.y, r.w, r.h);
        EXPECT_EQ(requested().startX, 10u);
        EXPECT_EQ(requested().startY, 20u);
        EXPECT_EQ(requested().width, 30u);
        EXPECT_EQ(requested().height, 40u);
    }
    SetFrame(2048, 1536, 0, 0); // empty window at the far corner still lies on the sensor
    EXPECT_EQ(requested().startX, 2048u);
}

// The value loses its bits above the low 16 and its lowest bit, then 25 is added: 7 gives 6 + 25 =
// 31, and 0x10001 gives 0 + 25. The largest result, 65534 + 25 = 65559, needs a field wider than
// 16 bits.
TEST_F(CaptureSettingsTest, VerticalBlankingIsEvenAndOffsetBy25) {
    const struct {
        unsigned asked, stored;
    } cases[] = {{0, 25}, {1, 25}, {7, 31}, {8, 33}, {0xFFFF, 0xFFFE + 25}, {0x10001, 25}};
    for (const auto &c : cases) {
        SetVBLANK(c.asked);
        EXPECT_EQ(requested().vBlank, c.stored) << c.asked;
    }
}

TEST_F(CaptureSettingsTest, GainsKeepTheirLow16BitsAndDropTheFourth) {
    SetGain(0x12345, 7, 0xFFFF, 99);
    const GainCodes &g = cameraState().requestedGains;
    EXPECT_EQ(g.gain1, 0x2345);
    EXPECT_EQ(g.gain2, 7);
    EXPECT_EQ(g.gain3, 0xFFFF);
    // Unlike the gains, this value must keep more than its low 16 bits.
    HighVolumeUSB(0xABCDEF);
    EXPECT_EQ(requested().highVolume, 0xABCDEFu);
}

// The table sits on the edges of the ranges: the code jumps from 31 at 25 percent to 81 at 26, and
// from 95 at 52 to 97 at 53. Percentages far above 100 still give 103, the code for 100.
TEST(GainPercentToCode, MapsPercentagesOntoTheSensorsThreeRanges) {
    const struct {
        unsigned percent;
        std::uint16_t code;
    } table[] = {{0, 1},   {1, 2},   {25, 31},   {26, 81},    {27, 81},          {52, 95},
                 {53, 97}, {60, 97}, {100, 103}, {1000, 103}, {0xFFFFFFFFu, 103}};
    for (const auto &row : table)
        EXPECT_EQ(gainPercentToCode(row.percent), row.code) << row.percent;
}

TEST(GainPercentToCode, NeverProducesTheUnusedCodes) {
    // Going past 100 takes in the upper cap as well. A slip at the first boundary would land in
    // the gap from 33 to 80.
    for (unsigned p = 0; p <= 200; ++p) {
        const unsigned code = gainPercentToCode(p);
        const bool inRange = (code >= 1 && code <= 32) || (code >= 81 && code <= 96) || (code >= 97 && code <= 103);
        EXPECT_TRUE(inRange) << p << " -> " << code;
    }
}

TEST_F(CaptureSettingsTest, GainPercentagesSetThreeCodes) {
    // One percentage from each range, so gains stored in the wrong order would show.
    SetGainPCT(0, 26, 100);
    const GainCodes &g = cameraState().requestedGains;
    EXPECT_EQ(g.gain1, 1);
    EXPECT_EQ(g.gain2, 81);
    EXPECT_EQ(g.gain3, 103);
}

TEST_F(CaptureSettingsTest, DefaultsSetTimingButKeepWindowAndGains) {
    SetFrame(4, 6, 100, 200);
    SetGain(8, 9, 10, 0);
    SetExpoTime(5);
    SetBinning(2);
    SetVBLANK(10);
    HighVolumeUSB(3);
    // A non-zero applied value is planted so that the comparison with zero at the end proves
    // setDefaults clears it.
    cameraState().appliedSettings.exposureMs = 77;
    setDefaults();
    const CaptureSettings &r = requested();
    // 99999 is above the 60000 that SetExpoTime would store, so the default does not pass through
    // that clamp.
    EXPECT_EQ(r.exposureMs, 99999u);
    EXPECT_EQ(r.binning, 1u);
    EXPECT_EQ(r.hBlank, 142u);
    EXPECT_EQ(r.vBlank, 25u);
    EXPECT_EQ(r.highVolume, 0u);
    EXPECT_EQ(r.startX, 4u);
    EXPECT_EQ(r.startY, 6u);
    EXPECT_EQ(r.width, 100u);
    EXPECT_EQ(r.height, 200u);
    EXPECT_EQ(cameraState().requestedGains.gain3, 10);
    const CaptureSettings zero{};
    EXPECT_EQ(std::memcmp(&cameraState().appliedSettings, &zero, sizeof zero), 0);
}

TEST_F(CaptureSettingsTest, IdentityEntryPointsAnswerWithoutACamera) {
    ASSERT_NE(CopyRight(), nullptr);
    EXPECT_GT(std::strlen(CopyRight()), 0u);
    EXPECT_EQ(std::strchr(CopyRight(), '\n'), nullptr);
    EXPECT_EQ(getVIDPID(), 0u);
    _staticCall();
    SetNoiseReduction(1);
    // None of the calls above may open a device, so both handles must still be invalid.
    EXPECT_EQ(deviceHandles().deviceHandle.load(), INVALID_OS_HANDLE);
    EXPECT_EQ(deviceHandles().usbInterface.load(), INVALID_OS_HANDLE);
}

} // namespace
} // namespace korvelux

// settings_test.cpp: what settings the camera can take, and that refused ones send nothing.
#include "client_fixture.h"
#include "korvelux/client/checked_number.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvelux::client::test {
namespace {

// Everything but the window and the binning keeps its default, which the first case below shows to
// be valid, so a problem found can only come from these two.
Settings withWindow(Window w, unsigned binning = 1) {
    Settings s;
    s.window = w;
    s.binning = binning;
    return s;
}

TEST(Settings, ProblemsAreFoundAndSaidInWords) {
    // Three of these go one past a limit, in one field each, while maximal sits on the limits
    // themselves: 60000 ms, 100 percent and 65510 lines must pass where 60001, 101 and 65511 do
    // not.
    Settings longExposure, loudGain, blanking, maximal;
    longExposure.exposureMs = 60001;
    loudGain.gainPercent = {30, 101, 30};
    blanking.vblank = 65511;
    maximal.exposureMs = 60000;
    maximal.gainPercent = {100, 0, 100};
    maximal.vblank = 65510;
    // A null text means that no problem may be found. A window may end exactly at the edge, as
    // 2047 + 1 = 2048 does, while 1 + 2048 = 2049 is one column too many. At binning 2 a width of
    // 1 leaves no whole pixel.
    const std::pair<Settings, const char *> cases[] = {
        {Settings{}, nullptr},
        {maximal, nullptr},
        {withWindow({2047, 1535, 1, 1}), nullptr},
        {withWindow({2046, 1534, 2, 2}, 2), nullptr},
        {withWindow({1, 0, 2048, 100}), "the window 1,0,2048,100 does not lie on the 2048 x 1536 sensor"},
        {withWindow({0, 0, 0, 10}), "does not lie on the 2048 x 1536 sensor (or has no pixels)"},
        {withWindow({4000000000u, 0, 500000000u, 10}), "does not lie on"}, // the sum would wrap in 32 bits
        {withWindow({0, 0, 100, 100}, 3), "the binning must be 1 or 2, not 3"},
        {withWindow({0, 0, 100, 100}, 0), "the binning must be 1 or 2, not 0"},
        {withWindow({0, 0, 1, 100}, 2), "gives no pixels at binning 2"},
        {longExposure, "the exposure of 60001 ms is longer than the camera's maximum of 60000 ms"},
        {loudGain, "the green gain must lie between 0 and 100 percent, not 101"},
        {blanking, "the vertical blanking must lie between 0 and 65510 lines, not 65511"},
    };
    for (const auto &[settings, said] : cases) {
        const std::optional<std::string> problem = problemWith(settings);
        if (said == nullptr) {
            // The streamed text is evaluated only when the check fails, so an empty problem is not
            // dereferenced.
            EXPECT_FALSE(problem) << *problem;
        } else {
            // Has to be an ASSERT, as the next check dereferences the problem.
            ASSERT_TRUE(problem) << said;
            EXPECT_NE(problem->find(said), std::string::npos) << *problem;
        }
    }
}

class CameraSettings : public SimCameraTest {};

TEST_F(CameraSettings, RefusedSettingsSendNothingAndKeepTheLastOnes) {
    Camera &camera = openCamera();
    Settings good = quickSettings({10, 20, 300, 200}, 2, 40);
    good.gainPercent = {20, 30, 45};
    good.vblank = 7;
    camera.apply(good);
    EXPECT_EQ(camera.settings(), good);
    // Read after the good settings went out, so an equal count further down means that the refused
    // ones sent no block.
    const unsigned programmed = sim().requestCount(REQ_PROGRAM);
    EXPECT_GE(programmed, 1u) << "apply programs the camera at once";

    Settings bad = good;
    bad.window.width = 5000;
    EXPECT_EQ(errorKindOf([&] { camera.apply(bad); }), ErrorKind::InvalidSetting);
    EXPECT_EQ(sim().requestCount(REQ_PROGRAM), programmed);
    EXPECT_EQ(camera.settings(), good);

    // What the camera received: the window's first row and column (plus the array's offsets), the binning mode.
    std::array<std::uint8_t, 64> block{};
    // The refused settings sent nothing, so the last block is still that of the good ones. Each
    // value is two bytes, the high one first: row 20 gives 40, sent as 0 and 40.
    ASSERT_TRUE(sim().lastBlock(block));
    EXPECT_EQ((block[10] << 8) | block[11], 20 + 20);
    // The window's column 10 goes out as 8, then the offset of 32 is added.
    EXPECT_EQ((block[12] << 8) | block[13], 8 + 32);
    EXPECT_EQ((block[22] << 8) | block[23], 0x11);
    EXPECT_EQ((block[20] << 8) | block[21], 6 + 25) << "blanking 7 is sent as 6 lines plus 25";
}

} // namespace
} // namespace korvelux::client::test

namespace korvelux::client::test {
namespace {

TEST(CheckedNumbers, OnlyFiniteWholeNumbersInRangeAreTaken) {
    const double inf = std::numeric_limits<double>::infinity();
    // An empty value means that the number must be refused. The text 1e309 is beyond the range of
    // a double, so strtod gives infinity.
    const struct {
        double value;
        std::optional<unsigned> taken;
    } cases[] = {{0, 0u},
                 {100, 100u},
                 {30.0, 30u},
                 {100.5, std::nullopt},
                 {0.4, std::nullopt},
                 {-1, {}},
                 {101, std::nullopt},
                 {std::nan(""), {}},
                 {inf, std::nullopt},
                 {-inf, std::nullopt},
                 {std::strtod("1e309", nullptr), std::nullopt}};
    for (const auto &c : cases) {
        // Both ends of the range are allowed, so 0 and 100 are taken. A fraction is refused and
        // not rounded: 0.4 does not become 0.
        const CheckedNumber checked = wholeNumber("the gain", c.value, 0, 100);
        EXPECT_EQ(checked.value, c.taken) << c.value;
        if (!c.taken) {
            // Finding the text at position 0 means that the message begins with the name passed
            // in.
            EXPECT_EQ(checked.problem.rfind("the gain must", 0), 0u) << checked.problem;
        }
    }
}

TEST(CheckedNumbers, ExposureSecondsRoundToWholeMillisecondsAndNothingElseIsTaken) {
    // 0.0006 s is 0.6 ms and becomes 1, and 1.2345 s is 1234.5 ms and becomes 1235. 60.0001 s is
    // 60000.1 ms, which would round to the permitted 60000 but is refused all the same, so the
    // limit holds for the value before rounding.
    const struct {
        double seconds;
        std::optional<unsigned> ms;
    } cases[] = {{0, 0u},
                 {0.0004, 0u},
                 {0.0006, 1u},
                 {1.2345, 1235u},
                 {60, 60000u},
                 {60.0001, std::nullopt},
                 {-0.001, std::nullopt},
                 {std::nan(""), std::nullopt},
                 {std::strtod("1e309", nullptr), std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(exposureMsOfSeconds(c.seconds).value, c.ms) << c.seconds;
}

} // namespace
} // namespace korvelux::client::test

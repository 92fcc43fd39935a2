// capture_settings_test.cpp: exposure rounding and the stream's pixel format, without a server.
#include "capture_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvelux::indi {
namespace {

TEST(IndiCaptureSettings, ExposureSecondsRoundToWholeMillisecondsWithinTheCamerasRange) {
    // 1.2345 s is 1234.5 ms and goes up to 1235. Values above 60 s stop at 60000, while negative
    // ones and NaN give 0, so no input reaches the camera as a wild number.
    const struct {
        double seconds;
        unsigned ms;
    } cases[] = {{0, 0},      {0.0004, 0}, {0.0006, 1}, {0.001, 1},       {1.2345, 1235},
                 {60, 60000}, {61, 60000}, {-1, 0},     {std::nan(""), 0}};
    for (const auto &c : cases)
        EXPECT_EQ(exposureMsOf(c.seconds), c.ms) << c.seconds;
}

// All four orders are checked, so two swapped entries in the mapping cannot pass unnoticed.
TEST(IndiCaptureSettings, StreamPixelFormatNamesTheFirstCell) {
    EXPECT_EQ(pixelFormatOf(client::CfaPattern::GRBG), INDI_BAYER_GRBG);
    EXPECT_EQ(pixelFormatOf(client::CfaPattern::RGGB), INDI_BAYER_RGGB);
    EXPECT_EQ(pixelFormatOf(client::CfaPattern::BGGR), INDI_BAYER_BGGR);
    EXPECT_EQ(pixelFormatOf(client::CfaPattern::GBRG), INDI_BAYER_GBRG);
}

} // namespace
} // namespace korvelux::indi

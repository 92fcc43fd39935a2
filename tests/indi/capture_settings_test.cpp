// capture_settings_test.cpp: the stream's pixel format, without a server.
#include "capture_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvelux::indi {
namespace {

// All four orders are checked, so two swapped entries in the mapping cannot pass unnoticed.
TEST(IndiCaptureSettings, StreamPixelFormatNamesTheFirstCell) {
    EXPECT_EQ(pixelFormatOf(client::CfaPattern::GRBG), INDI_BAYER_GRBG);
    EXPECT_EQ(pixelFormatOf(client::CfaPattern::RGGB), INDI_BAYER_RGGB);
    EXPECT_EQ(pixelFormatOf(client::CfaPattern::BGGR), INDI_BAYER_BGGR);
    EXPECT_EQ(pixelFormatOf(client::CfaPattern::GBRG), INDI_BAYER_GBRG);
}

} // namespace
} // namespace korvelux::indi

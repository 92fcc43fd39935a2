// exact_window_test.cpp: every window is delivered where it was asked, at any column and row and both binnings,
// with the colour pattern of the pixels delivered.
#include "client_fixture.h"
#include "star_centre.h"

namespace korvelux::client::test {
namespace {

using korvelux::test::colourAt;
using korvelux::test::lightCentroid;
using korvelux::test::RED_STAR_SENSOR_X;
using korvelux::test::RED_STAR_SENSOR_Y;
using korvelux::test::sensorColumn;
using korvelux::test::sensorRow;

class ExactWindow : public SimCameraTest {};

TEST_F(ExactWindow, TheStarLandsWhereTheWindowSaysAndThePatternNamesItRed) {
    sim().setFault("red_star", 1);
    openCamera();
    struct Case {
        Window window;
        unsigned binning;
    };
    // Odd and even columns and rows, odd and even sizes, both binnings; at binning 2 starts at every column and
    // row modulo four.
    const Case cases[] = {
        {{992, 736, 64, 64}, 1},   {{993, 736, 64, 64}, 1},   {{992, 737, 64, 64}, 1},   {{993, 737, 65, 63}, 1},
        {{1001, 751, 41, 37}, 1},  {{1018, 762, 13, 13}, 1},  {{960, 704, 128, 128}, 2}, {{962, 704, 128, 128}, 2},
        {{961, 705, 128, 128}, 2}, {{963, 707, 130, 126}, 2}, {{958, 702, 131, 129}, 2}, {{1010, 754, 34, 30}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.x << "," << c.window.y << "," << c.window.width << ","
                                        << c.window.height << " bin " << c.binning);
        Settings s = quickSettings(c.window, c.binning, 300);
        s.gainPercent = {0, 0, 0}; // unsaturated
        camera_->apply(s);
        const Frame frame = camera_->capture();
        ASSERT_EQ(frame.width(), c.window.width / c.binning);
        ASSERT_EQ(frame.height(), c.window.height / c.binning);
        const auto star = lightCentroid(frame.mosaic(), frame.width(), frame.height());
        ASSERT_TRUE(star.has_value());
        // A column or row off shows as a whole pixel at binning 1 and two at binning 2.
        const double tolerance = c.binning == 2 ? 0.6 : 0.3;
        EXPECT_NEAR(sensorColumn(star->x, c.window.x, c.binning), RED_STAR_SENSOR_X, tolerance);
        EXPECT_NEAR(sensorRow(star->y, c.window.y, c.binning), RED_STAR_SENSOR_Y, tolerance);
        const std::string pattern(patternName(frame.geometry().pattern));
        EXPECT_EQ(colourAt(pattern.c_str(), star->peakX, star->peakY), 'R') << pattern;
    }
}

TEST_F(ExactWindow, WindowsAtTheSensorsEdgesComeWholeAtBothBinnings) {
    sim().setFault("test_pattern", 1);
    openCamera();
    const Window windows[] = {{0, 0, 1, 1},       {2047, 0, 1, 1},    {2047, 1535, 1, 1}, {2045, 1533, 3, 3},
                              {0, 1535, 2048, 1}, {1, 0, 2047, 1536}, {2044, 1532, 4, 4}, {2046, 1534, 2, 2},
                              {2043, 1531, 5, 5}, {3, 1, 2045, 1535}};
    for (const unsigned binning : {1u, 2u})
        for (const Window &w : windows) {
            if (binning == 2 && (w.width < 2 || w.height < 2)) continue;
            SCOPED_TRACE(testing::Message()
                         << w.x << "," << w.y << "," << w.width << "," << w.height << " bin " << binning);
            camera_->apply(quickSettings(w, binning, 1));
            const Frame frame = camera_->capture();
            ASSERT_EQ(frame.mosaic().size(), std::size_t{w.width / binning} * (w.height / binning));
            // The test pattern counts columns and rows of the delivered image: the cut keeps its steps.
            const auto px = frame.mosaic();
            if (frame.width() > 1) {
                EXPECT_EQ(static_cast<std::uint8_t>(px[1] - px[0]), 1);
            }
            if (frame.height() > 1) {
                EXPECT_EQ(static_cast<std::uint8_t>(px[frame.width()] - px[0]), 3);
            }
        }
}

} // namespace
} // namespace korvelux::client::test

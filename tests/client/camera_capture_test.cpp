// camera_capture_test.cpp: frames through the client layer: what they hold, frames that fail, and cancelling.
#include "client_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace korvelux::client::test {
namespace {

using namespace std::chrono;

// With the test pattern on, pixel (x, y) of the n-th frame since reset is (x + 3y + n) mod 256: checked against
// the frame's own first pixel, so frames the camera dropped on the way do not matter.
void expectTestPattern(const Frame &frame) {
    const std::span<const std::uint8_t> pixels = frame.mosaic();
    // A wrong size ends this helper before the pixels are indexed, but the calling test goes on
    // after it.
    ASSERT_EQ(pixels.size(), std::size_t{frame.width()} * frame.height());
    // At (0, 0) the pattern is n mod 256, which is all the check needs: with 250 here, pixel (4,
    // 2) must hold 4 + 6 + 250 = 260, cut to 4.
    const unsigned n = pixels[0];
    unsigned wrong = 0;
    for (unsigned y = 0; y < frame.height(); ++y)
        for (unsigned x = 0; x < frame.width(); ++x)
            if (pixels[std::size_t{y} * frame.width() + x] != static_cast<std::uint8_t>(x + 3 * y + n)) ++wrong;
    // Mismatches are counted and reported once, since a shifted frame would otherwise log a
    // failure for nearly every pixel.
    EXPECT_EQ(wrong, 0u);
}

// Gives each test an open camera whose pixels can be checked. A test that resets the simulator has
// to turn the pattern on again itself.
class CameraCapture : public SimCameraTest {
  protected:
    void SetUp() override {
        SimCameraTest::SetUp();
        sim().setFault("test_pattern", 1);
        openCamera();
    }
};

TEST_F(CameraCapture, FramesCarryTheirPixelsGeometryAndHowTheyWereTaken) {
    struct Case {
        Window window;
        unsigned binning;
        unsigned width, height;
        CfaPattern pattern;
    };
    // The colour pattern follows the parity of the window's start divided by the binning: (10, 5)
    // is even, odd and begins on blue, while (8, 2) binned by 2 becomes (4, 1) and gives the same
    // BGGR. Odd sizes round down when binned, so 41 rows give 20.
    const Case cases[] = {
        {{0, 0, 64, 48}, 1, 64, 48, CfaPattern::GRBG},    {{10, 5, 101, 33}, 1, 101, 33, CfaPattern::BGGR},
        {{11, 5, 101, 33}, 1, 101, 33, CfaPattern::GBRG}, {{8, 2, 206, 40}, 2, 103, 20, CfaPattern::BGGR},
        {{6, 3, 130, 41}, 2, 65, 20, CfaPattern::GBRG},
    };
    // The sequence number starts at 1 for a newly opened camera and runs on when the settings
    // change.
    std::uint64_t sequence = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.x << "," << c.window.y << "," << c.window.width << ","
                                        << c.window.height << " bin " << c.binning);
        Settings settings = quickSettings(c.window, c.binning, 20);
        // Three different percentages, so that channels swapped on the way would show.
        settings.gainPercent = {20, 30, 45};
        camera_->apply(settings);
        // The two clock readings bracket the capture, so the start time must fall between them
        // whatever the time scale.
        const auto before = system_clock::now();
        const Frame frame = camera_->capture();
        const auto after = system_clock::now();
        EXPECT_EQ(frame.geometry(), (FrameGeometry{c.window, c.binning, c.width, c.height, c.pattern}));
        EXPECT_EQ(frame.exposureMs(), 20u);
        EXPECT_EQ(frame.gainPercent(), (std::array<unsigned, 3>{20, 30, 45}));
        EXPECT_GE(frame.startUtc(), before);
        EXPECT_LE(frame.startUtc(), after);
        EXPECT_EQ(frame.sequence(), ++sequence);
        expectTestPattern(frame);
    }
}

TEST_F(CameraCapture, AFrameStaysValidAfterTheNextCaptureAndTheClose) {
    camera_->apply(quickSettings({0, 0, 32, 16}));
    const Frame first = camera_->capture();
    // The pixels are copied out before the second capture, as the first frame could not show a
    // change when compared with itself.
    const std::vector<std::uint8_t> pixels(first.mosaic().begin(), first.mosaic().end());
    // A much larger frame, 307200 bytes against 512, would overwrite the first one if the two
    // shared a buffer.
    camera_->apply(quickSettings({0, 0, 640, 480}));
    const Frame second = camera_->capture();
    camera_->close();
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), first.mosaic().begin(), first.mosaic().end()));
    EXPECT_EQ(second.mosaic().size(), 640u * 480u);
    const Frame copy = second;
    EXPECT_TRUE(std::equal(copy.mosaic().begin(), copy.mosaic().end(), second.mosaic().begin()));
    EXPECT_EQ(copy.colour().rgb, second.colour().rgb);
}

TEST_F(CameraCapture, AFailedFrameIsReportedAndTheNextOneCanBeTaken) {
    struct Case {
        const char *fault;
        long value;
    };
    // A damaged frame, a camera that goes, reads that never end: the driver gives up in each.
    const Case cases[] = {{"short_frame", 100}, {"long_frame", 100}, {"stall_reads", 1}, {"unplug_after_bytes", 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case starts from a reset simulator and a reopened camera, so a fault cannot carry
        // over from the case before.
        sim().reset(true);
        sim().setFault("test_pattern", 1);
        camera_->reopen();
        camera_->apply(quickSettings({0, 0, 64, 48}, 1, 10));
        // The fault is armed only now, so that reopening and applying the settings run undisturbed
        // and the capture alone meets it.
        sim().setFault(c.fault, c.value);
        try {
            camera_->capture();
            ADD_FAILURE() << "a frame came";
        } catch (const Error &e) {
            EXPECT_EQ(e.kind(), ErrorKind::FrameFailed);
            EXPECT_STREQ(e.what(),
                         "the frame did not arrive: the driver gave up on it (a damaged frame, or the camera left)");
        }
        EXPECT_FALSE(camera_->isExposing());
        EXPECT_TRUE(camera_->isOpen()) << "the camera stays open";
        sim().setFault(c.fault, 0);
        // Clearing the fault does not bring back a camera that has left the bus. This case needs a
        // new one and a reopen, while the others capture again on the same connection.
        if (std::string(c.fault) == "unplug_after_bytes") {
            sim().reset(true);
            sim().setFault("test_pattern", 1);
            camera_->reopen();
        }
        expectTestPattern(camera_->capture());
    }
}

TEST_F(CameraCapture, AFrameTheDriverStillWaitsForPastTheBudgetTimesOut) {
    camera_->apply(quickSettings({0, 0, 64, 48}, 1, 5));
    // Camera time now runs far slower than the client counts on, and the reads never end: the driver would wait
    // beyond the frame's budget.
    driver().sim.setTimeScale(0.5);
    sim().setFault("stall_reads", 1);
    try {
        camera_->capture();
        ADD_FAILURE() << "a frame came";
    } catch (const Error &e) {
        // The same stalled reads end as FrameFailed at the normal time scale, where the driver
        // gives up first. Here the client's budget runs out before the driver does.
        EXPECT_EQ(e.kind(), ErrorKind::FrameTimedOut);
        // Adding 500 before the division rounds the budget to the nearest second: 2499 gives 2 and
        // 2500 gives 3.
        const std::string expected = "the frame did not arrive within " +
                                     std::to_string((camera_->frameTimeBudget().count() + 500) / 1000) +
                                     " s; the camera stopped sending (check its cable and power)";
        EXPECT_EQ(e.what(), expected);
    }
    EXPECT_FALSE(camera_->isExposing()) << "the frame was stopped";
    // Both changes are undone before the next capture: at a scale of 0.5 the camera would run 100
    // times slower than the tests' 50.
    sim().setFault("stall_reads", 0);
    driver().sim.setTimeScale(TEST_TIME_SCALE);
    expectTestPattern(camera_->capture());
}

TEST_F(CameraCapture, CancelFromAnotherThreadEndsTheFrameAndTheNextOneComes) {
    camera_->apply(quickSettings({0, 0, 64, 48}, 1, 60000)); // 1.2 s of real time at the test's time scale
    camera_->cancel();                                       // nothing in progress: does nothing
    std::vector<double> exposureLeft;
    std::atomic<bool> waiting{false};
    std::optional<ErrorKind> ended;
    std::thread capturing([&] {
        try {
            camera_->capture([&](const CaptureProgress &p) {
                // The list and the error kind are plain variables written by the capturing thread,
                // so they are read only after the join. The atomic flag alone is shared while both
                // threads run.
                exposureLeft.push_back(p.exposureLeftMs);
                waiting = true;
            });
        } catch (const Error &e) {
            ended = e.kind();
        }
    });
    // Waiting for the first progress report makes sure the cancel meets a frame in progress and
    // not an idle camera.
    while (!waiting)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_TRUE(camera_->isExposing());
    camera_->cancel();
    capturing.join();
    EXPECT_EQ(ended, ErrorKind::Cancelled);
    EXPECT_FALSE(camera_->isExposing());
    ASSERT_FALSE(exposureLeft.empty());
    EXPECT_LE(exposureLeft.front(), 60000.0);
    // Sorted when read backwards means the time left never rises from one report to the next;
    // equal neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(exposureLeft.rbegin(), exposureLeft.rend()));

    camera_->apply(quickSettings({0, 0, 64, 48}, 1, 5));
    expectTestPattern(camera_->capture());
}

} // namespace
} // namespace korvelux::client::test

// camera_guide_test.cpp: guide pulses reach the camera and move the simulated sky on one axis; calls from many
// threads while frames are taken.
#include "client_fixture.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace korvelux::client::test {
namespace {

// Measures guiding from outside: the star's centre in frames before and after a pulse shows the
// motion, and the simulator's request counts show which commands reached the camera. Counts and
// sky position run on within a test, so the checks compare with a value read beforehand. The last
// test mixes pulses, stops and queries from two threads with captures on the main thread.
struct Centroid {
    double x, y;
};

// The light-weighted centre of what stands above the sky in the mosaic.
Centroid starCentre(const Frame &frame) {
    constexpr double BACKGROUND = 10.0; // above the bias and its noise
    double sum = 0, sx = 0, sy = 0;
    for (unsigned y = 0; y < frame.height(); ++y)
        for (unsigned x = 0; x < frame.width(); ++x) {
            // Weights are what exceeds 10: values of 30 at x = 4 and 20 at x = 7 weigh 20 and 10,
            // which puts the centre at (80 + 70) / 30 = 5.
            const double v = frame.mosaic()[std::size_t{y} * frame.width() + x] - BACKGROUND;
            if (v <= 0) continue;
            sum += v, sx += v * x, sy += v * y;
        }
    // With no pixel above the background this is 0 / 0, and the resulting NaN fails the distance
    // checks in the test.
    return {sx / sum, sy / sum};
}

class CameraGuide : public SimCameraTest {
  protected:
    void SetUp() override {
        SimCameraTest::SetUp();
        // One star near the sensor's centre, unsaturated.
        sim().setFault("red_star", 1);
        openCamera();
        // The window's middle is (1024, 768), the centre of the 2048 by 1536 sensor, which leaves
        // room for the star to move either way.
        Settings s = quickSettings({960, 704, 128, 128}, 1, 200);
        s.gainPercent = {0, 0, 0};
        camera_->apply(s);
    }
};

TEST_F(CameraGuide, APulseMovesTheSkyOnItsOwnAxisOnly) {
    struct Case {
        GuideDirection direction;
        GuideMapping mapping;
        double dx, dy; // sensor pixels: 0.005 per ms of pulse, over the pulse's length
    };
    // A pulse of 1000 ms moves the sky 1000 * 0.005 = 5 pixels, and a reversed axis flips the
    // sign. The moves add up from case to case, but in this order the star stays within 5 pixels
    // of its start on each axis.
    const Case cases[] = {
        {GuideDirection::North, {}, 0, +5},
        {GuideDirection::South, {}, 0, -5},
        {GuideDirection::West, {}, +5, 0},
        {GuideDirection::East, {}, -5, 0},
        {GuideDirection::North, {true, false}, 0, -5},
        {GuideDirection::West, {false, true}, -5, 0},
    };
    Centroid before = starCentre(camera_->capture());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << directionName(c.direction)
                                        << (c.mapping.reverseNorthSouth ? " N/S reversed" : "")
                                        << (c.mapping.reverseEastWest ? " E/W reversed" : ""));
        const unsigned guides = sim().requestCount(REQ_GUIDE);
        camera_->pulse(c.direction, 1000, c.mapping);
        EXPECT_EQ(sim().requestCount(REQ_GUIDE), guides + 1);
        // The mount moves during the pulse: the frame is taken once it has ended.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(1000 / sim().timeScale()));
        const Centroid after = starCentre(camera_->capture());
        // Both axes are checked in each case, so a pulse that also moves the other axis fails.
        EXPECT_NEAR(after.x - before.x, c.dx, 0.5);
        EXPECT_NEAR(after.y - before.y, c.dy, 0.5);
        // The sky stays where the pulse left it, so the next case measures from here.
        before = after;
    }
}

TEST_F(CameraGuide, StopsGoToTheAxesAsked) {
    struct Case {
        bool x, y;
        unsigned request; // 0: none is sent
    };
    const Case cases[] = {{true, true, 0x18}, {true, false, 0x21}, {false, true, 0x22}, {false, false, 0}};
    for (const Case &c : cases) {
        const unsigned stops[] = {sim().requestCount(0x18), sim().requestCount(0x21), sim().requestCount(0x22)};
        camera_->stopGuide(c.x, c.y);
        // These codes must stand in the same order as the counts read above. A case with request 0
        // matches none of them, so all three counts must stay as they were.
        const unsigned codes[] = {0x18, 0x21, 0x22};
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(sim().requestCount(codes[i]), stops[i] + (codes[i] == c.request ? 1 : 0))
                << c.x << c.y << " request " << codes[i];
    }
}

TEST_F(CameraGuide, PulsesTooLongForTheCameraAreRefusedUnsent) {
    const unsigned guides = sim().requestCount(REQ_GUIDE);
    EXPECT_EQ(errorKindOf([&] { camera_->pulse(GuideDirection::East, Camera::MAX_PULSE_MS + 1); }),
              ErrorKind::InvalidSetting);
    // -2 is refused, while the -1 in the last call of this test is accepted.
    EXPECT_EQ(errorKindOf([&] { camera_->guide(GUIDE_PLUS_X, -2, 10); }), ErrorKind::InvalidSetting);
    EXPECT_EQ(sim().requestCount(REQ_GUIDE), guides);
    // The longest allowed pulse goes out, which pins the limit from both sides and shows that the
    // count does react.
    camera_->guide(GUIDE_PLUS_X, Camera::MAX_PULSE_MS, -1);
    EXPECT_EQ(sim().requestCount(REQ_GUIDE), guides + 1);
}

TEST_F(CameraGuide, GuidingAndQueriesRunBesideCaptures) {
    std::atomic<bool> done{false};
    std::atomic<unsigned> calls{0};
    // The loop uses the test's locals by reference, so both threads must be joined before the test
    // returns.
    const auto guideLoop = [&](GuideDirection direction) {
        while (!done) {
            camera_->pulse(direction, 1);
            (void)camera_->isExposing();
            (void)camera_->settings();
            (void)camera_->frameTimeBudget();
            EXPECT_EQ(camera_->firmwareVersion(), 20121005);
            camera_->stopGuide(true, false);
            ++calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    std::thread north(guideLoop, GuideDirection::North);
    std::thread west(guideLoop, GuideDirection::West);
    camera_->apply(quickSettings({0, 0, 256, 128}, 1, 20));
    for (int i = 0; i < 4; ++i) {
        // The pulse is sent from inside the progress callback, so capture must not hold a lock
        // there that pulse needs, or the two would deadlock.
        const Frame frame = camera_->capture([&](const CaptureProgress &) { camera_->pulse(GuideDirection::East, 1); });
        EXPECT_EQ(frame.width(), 256u);
    }
    // The flag has to be set before the joins, as the loops end on nothing else.
    done = true;
    north.join();
    west.join();
    EXPECT_GT(calls.load(), 0u);
}

} // namespace
} // namespace korvelux::client::test

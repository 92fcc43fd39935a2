// session_lifecycle_test.cpp: exposures on the session's worker: their states and events, a cancel at every point
// of the life cycle, a second exposure while one runs, and the reconnect after the camera left the bus.
#include "client_fixture.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace korvelux::client::test {
namespace {

using namespace std::chrono;

// Collects one exposure's events and waits for its end.
class EventLog {
  public:
    // The returned function holds a pointer to this log, so the log must outlive the exposure it
    // listens to. Each event adds its state under the lock, and one whose status is finished is
    // also kept whole, which releases both waiting methods whatever state they wait for.
    ExposureCallback callback() {
        return [this](const ExposureEvent &e) {
            const std::lock_guard lock(mutex_);
            states_.push_back(e.status.state);
            if (e.status.finished()) final_ = e;
            changed_.notify_all();
        };
    }
    // True means that the state was seen or that the exposure has ended, so a wait for Reading
    // also returns true if the exposure failed before its read-out. A limit of zero makes this a
    // plain look at what has been recorded so far.
    bool waitFor(ExposureState state, milliseconds limit = seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return std::find(states_.begin(), states_.end(), state) != states_.end() || final_.has_value();
        });
    }
    // A time-out records a test failure and hands back a default event, so the calling test runs
    // on instead of stopping here.
    ExposureEvent finalEvent(milliseconds limit = seconds(20)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return final_.has_value(); })) {
            ADD_FAILURE() << "the exposure did not end";
            return {};
        }
        return *final_;
    }
    // Returns a copy made under the lock, so the caller can search it while further events arrive.
    std::vector<ExposureState> states() {
        const std::lock_guard lock(mutex_);
        return states_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ExposureState> states_;
    std::optional<ExposureEvent> final_;
};

class SessionLifecycle : public SimCameraTest {
  protected:
    void SetUp() override {
        SimCameraTest::SetUp();
        sim().setFault("test_pattern", 1);
        openCamera();
    }
};

TEST_F(SessionLifecycle, AnExposureGoesThroughItsStatesAndEndsWithItsFrame) {
    EventLog log;
    // The window starts at an odd column and row, so the colour pattern expected below is the one
    // for that corner.
    const std::uint64_t id = camera_->startExposure(quickSettings({1, 1, 64, 48}, 1, 200), log.callback());
    EXPECT_EQ(camera_->status().exposure, id);
    EXPECT_TRUE(camera_->isExposing());
    const ExposureEvent end = log.finalEvent();
    ASSERT_EQ(end.status.state, ExposureState::Done);
    ASSERT_NE(end.frame, nullptr);
    EXPECT_EQ(end.frame->width(), 64u);
    EXPECT_EQ(end.frame->geometry().pattern, CfaPattern::GBRG);
    // The finishing event adds its state and sets final_ under one lock, so after finalEvent() the
    // list already holds the end state. The first entry must be Exposing; Reading may stand
    // anywhere, which leaves room for other states between them.
    const auto states = log.states();
    EXPECT_EQ(states.front(), ExposureState::Exposing);
    EXPECT_NE(std::find(states.begin(), states.end(), ExposureState::Reading), states.end());
    camera_->waitIdle();
    EXPECT_EQ(camera_->status().state, ExposureState::Done);
    EXPECT_EQ(camera_->status().percentExposed(), 100);
    EXPECT_EQ(camera_->settings().window, (Window{1, 1, 64, 48})) << "the exposure's settings are the current ones";
}

TEST_F(SessionLifecycle, ASecondStartIsRefusedWhileOneRunsButNotAfterItWasCancelled) {
    EventLog first;
    camera_->startExposure(quickSettings({0, 0, 64, 48}, 1, 60000), first.callback());
    // These settings are valid, so the running exposure is the only ground for refusing them.
    EXPECT_EQ(errorKindOf([&] { camera_->startExposure(quickSettings({0, 0, 64, 48}, 1, 5)); }), ErrorKind::Busy);
    // A capture() takes its turn behind it rather than being refused, and its own time-out ends only itself.
    EXPECT_EQ(errorKindOf([&] { camera_->capture(CaptureOptions{{}, milliseconds(50)}); }), ErrorKind::FrameTimedOut);
    // With no time to wait, false proves that neither a Failed state nor any final event has been
    // recorded, so the first exposure has not ended as Done either.
    EXPECT_FALSE(first.waitFor(ExposureState::Failed, milliseconds(0))) << "the first exposure goes on";
    // A width of 4096 exceeds the 2048 columns of the sensor. The error is InvalidSetting and not
    // Busy although an exposure is running, so bad settings are reported ahead of the busy state.
    EXPECT_EQ(errorKindOf([&] {
                  camera_->startExposure(quickSettings({0, 0, 4096, 48}, 1, 5));
              }),
              ErrorKind::InvalidSetting);
    camera_->cancel();
    // Taken at once, and started once the cancelled one has wound down.
    EventLog second;
    // No waitIdle() stands between the cancel and this start: the session must accept it while the
    // first exposure may still be ending.
    camera_->startExposure(quickSettings({0, 0, 64, 48}, 1, 5), second.callback());
    EXPECT_EQ(first.finalEvent().status.failure->kind(), ErrorKind::Cancelled);
    EXPECT_EQ(second.finalEvent().status.state, ExposureState::Done);
}

TEST_F(SessionLifecycle, ACancelEndsTheExposureWhereverItIs) {
    // For Waiting the loop cancels straight after the start without waiting for any event; the
    // other points first wait for a sign that the exposure has got that far.
    enum class Point { Waiting, ApplyingSettings, Exposing, Reading };
    struct Case {
        const char *name;
        Point point;
    };
    const Case cases[] = {{"before it starts", Point::Waiting},
                          {"while its settings are applied", Point::ApplyingSettings},
                          {"during the exposure", Point::Exposing},
                          {"during the read-out", Point::Reading}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = quickSettings({0, 0, 2048, 1536}, 1, 60000);
        if (c.point == Point::ApplyingSettings) {
            // A change of binning makes the camera settle for 1.2 s, in real time at this scale.
            sim().setTimeScale(1);
            // Only a change of binning brings the settling time, so the value that is not current
            // is taken. The case before ended by applying binning 1, so this one asks for 2.
            s = quickSettings({0, 0, 2048, 1536}, camera_->settings().binning == 1 ? 2 : 1, 60000);
        }
        if (c.point == Point::Reading) {
            // A stream too slow to end: the driver gives up on it after its pipe time-out (2.5 s of camera time),
            // so the camera runs in real time to leave the cancel that long to land in the read-out.
            s.exposureMs = 1;
            sim().setTimeScale(1);
            sim().setFault("slow_stream", 100000);
        }
        EventLog log;
        // Taken before the start, because the counter also holds the blocks sent earlier; only a
        // rise above this value shows that the new settings went out.
        const unsigned programmed = sim().requestCount(REQ_PROGRAM);
        camera_->startExposure(s, log.callback());
        if (c.point == Point::ApplyingSettings) {
            // The new binning's register block has reached the camera, which now settles.
            const auto limit = steady_clock::now() + seconds(10);
            while (sim().requestCount(REQ_PROGRAM) == programmed && steady_clock::now() < limit)
                std::this_thread::sleep_for(milliseconds(1));
            ASSERT_GT(sim().requestCount(REQ_PROGRAM), programmed) << "the settings never reached the camera";
        }
        if (c.point == Point::Exposing) {
            // waitFor() also returns true for an exposure that ended early, but such an end would
            // not be of kind Cancelled and would fail the check below.
            ASSERT_TRUE(log.waitFor(ExposureState::Exposing));
        }
        if (c.point == Point::Reading) {
            ASSERT_TRUE(log.waitFor(ExposureState::Reading));
        }
        camera_->cancel();
        // The limit is far below the 60 s exposure of the case that runs in real time, so there a
        // cancel that merely let the exposure run out would be noticed.
        const ExposureEvent end = log.finalEvent(seconds(10));
        ASSERT_EQ(end.status.state, ExposureState::Failed);
        EXPECT_EQ(end.status.failure->kind(), ErrorKind::Cancelled) << end.status.failure->what();
        camera_->waitIdle();
        EXPECT_FALSE(camera_->isExposing());

        // The fault and the time scale go back before the recovery frame, which would otherwise be
        // read through the slow stream. The small window's settings also bring the binning back to
        // 1 for the next case.
        sim().setFault("slow_stream", 0);
        sim().setTimeScale(TEST_TIME_SCALE);
        camera_->apply(quickSettings({0, 0, 64, 48}, 1, 5));
        EXPECT_EQ(camera_->capture().width(), 64u) << "the next frame comes";
    }
}

TEST_F(SessionLifecycle, AfterTheCameraLeftTheSessionReconnectsAndSaysSo) {
    std::mutex mutex;
    std::vector<ReconnectStep> steps;
    ReconnectPolicy policy;
    policy.enabled = true;
    // Lets the reconnect succeed without the test plugging the camera in itself; the next test
    // leaves this unset and calls reset() instead.
    policy.replugSimulatedCamera = true;
    policy.report = [&](const ReconnectEvent &e) {
        const std::lock_guard lock(mutex);
        steps.push_back(e.step);
    };
    camera_->setReconnectPolicy(policy);
    camera_->apply(quickSettings({0, 0, 64, 48}, 1, 10));
    // The window has 64 x 48 = 3072 samples, so the camera leaves after 1000 bytes, in the middle
    // of the frame.
    sim().setFault("unplug_after_bytes", 1000);
    try {
        camera_->capture();
        ADD_FAILURE() << "a frame came";
    } catch (const Error &e) {
        // The capture fails even though the reconnect succeeds: the lost frame is not taken again,
        // and the caller has to ask for another.
        EXPECT_EQ(e.kind(), ErrorKind::FrameFailed);
        EXPECT_NE(std::string(e.what()).find("the camera was reconnected"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(camera_->status().reconnected);
    {
        const std::lock_guard lock(mutex);
        // The comparison is exact, so a repeated or additional step would fail it too.
        EXPECT_EQ(steps, (std::vector<ReconnectStep>{ReconnectStep::Started, ReconnectStep::Back}));
    }
    EXPECT_TRUE(camera_->isOpen());
    // The width is still 64 with no new apply(), so the settings outlast the reconnect.
    EXPECT_EQ(camera_->capture().width(), 64u);
}

TEST_F(SessionLifecycle, AReconnectThatFailsGivesUpInTimeAndTheNextExposureTriesAgain) {
    ReconnectPolicy policy;
    policy.enabled = true;
    // Short times keep the test brief, since this reconnect is bound to run until it gives up.
    policy.wait = milliseconds(300);
    policy.retryInterval = milliseconds(50);
    camera_->setReconnectPolicy(policy);
    camera_->apply(quickSettings({0, 0, 64, 48}, 1, 10));
    sim().setFault("unplug_after_bytes", 1000); // off the bus until plugged in again
    try {
        camera_->capture();
        ADD_FAILURE() << "a frame came";
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find("reconnecting failed"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(camera_->isOpen());
    EXPECT_FALSE(camera_->status().reconnected);
    sim().reset(false); // plugged in again, bare
    // The session counts as not open here, yet capture() opens it and uses the settings applied
    // before the loss. After an explicit close(), as in the next test, a start is refused instead.
    EXPECT_EQ(camera_->capture().width(), 64u) << "the next exposure opens the camera again";
    EXPECT_TRUE(camera_->isOpen());
}

TEST_F(SessionLifecycle, ClosingDuringAnExposureCancelsItAndAClosedCameraStaysClosed) {
    ReconnectPolicy policy;
    // Reconnecting is switched on so that the refusal at the end shows that the policy does not
    // reopen a camera that was closed on purpose.
    policy.enabled = true;
    camera_->setReconnectPolicy(policy);
    EventLog log;
    camera_->startExposure(quickSettings({0, 0, 64, 48}, 1, 60000), log.callback());
    // Without this wait the close could come before the exposure had begun.
    ASSERT_TRUE(log.waitFor(ExposureState::Exposing));
    camera_->close();
    EXPECT_EQ(log.finalEvent().status.failure->kind(), ErrorKind::Cancelled);
    EXPECT_EQ(errorKindOf([&] { camera_->startExposure(quickSettings({0, 0, 64, 48}, 1, 5)); }), ErrorKind::NotOpen);
}

} // namespace
} // namespace korvelux::client::test

// frame_stream_test.cpp: streams of frames on the session: a camera pulled mid-stream, two callers taking turns
// with their own cancels and time-outs, settings changed between frames, and a slow consumer under both policies.
#include "client_fixture.h"
#include "korvelux/client/frame_stream.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace korvelux::client::test {
namespace {

using namespace std::chrono;

// The test pattern's first pixel of a window at 0,0 counts the camera's frames.
unsigned cameraFrameOf(const Frame &frame) { return frame.mosaic()[0]; }

// The tests start with the camera open and the test pattern on, so that a frame's first pixel
// tells which of the camera's frames it is. They steer by the stream's health: wait for a phase or
// a count, act, then compare the frames received with the closing health.
class Streams : public SimCameraTest {
  protected:
    void SetUp() override {
        SimCameraTest::SetUp();
        sim().setFault("test_pattern", 1);
        openCamera();
    }
    // Waits, without sleeping, until the stream's health satisfies done; fails the test after a long limit.
    static StreamHealth healthWhen(const FrameStream &stream, const std::function<bool(const StreamHealth &)> &done) {
        const auto limit = steady_clock::now() + seconds(30);
        StreamHealth h = stream.health();
        // done is tried on the first snapshot too, so a state already reached returns at once. At
        // the limit the failure is recorded but the last health is still returned, and the calling
        // test goes on with it.
        while (!done(h)) {
            if (steady_clock::now() > limit) {
                ADD_FAILURE() << "the stream never reached the state waited for";
                return h;
            }
            // The last health seen is passed back so that the wait is for something newer. The 200
            // ms bound brings control back to the limit check even when the stream stands still.
            h = stream.healthAfter(h, milliseconds(200));
        }
        return h;
    }
};

// The fault counts the camera's frames from 1 and the pattern's pixel counts them from 0, so the
// second frame, replugAtFrame 2, would carry the value 1.
struct ReplugCase {
    const char *name;
    long replugAtFrame; // of the camera's frames, from 1
    StreamOverflow overflow;
};

TEST_F(Streams, ACameraPulledMidStreamIsReopenedAndTheFramesGoOnEachOnce) {
    const ReplugCase cases[] = {
        {"second frame, every frame kept", 2, StreamOverflow::BlockProducer},
        {"fourth frame, newest kept", 4, StreamOverflow::KeepNewest},
    };
    for (const ReplugCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The session is closed before the simulator beneath it is reset. The time scale and the
        // test pattern are set again after the reset, before the camera is opened for this case.
        camera_.reset();
        sim().reset(true);
        sim().setTimeScale(TEST_TIME_SCALE);
        sim().setFault("test_pattern", 1);
        openCamera();
        ReconnectPolicy policy;
        policy.enabled = true;
        policy.retryInterval = milliseconds(20);
        camera_->setReconnectPolicy(policy);
        // The fault is armed last, once the camera is open and the reconnect policy is in place,
        // so the pull falls within the stream and not in the opening.
        sim().setFault("replug_at_frame", c.replugAtFrame);

        const std::uint64_t count = 6;
        auto stream = camera_->stream(quickSettings({0, 0, 64, 48}, 1, 10), StreamOptions{count, 2, c.overflow});
        std::vector<StreamPhase> phases;
        // The phases are followed on a thread of their own because the main thread is busy in
        // next(). Emptying the queue can't wait: six frames are asked for and two fit, so under
        // BlockProducer the stream would otherwise stall and the watcher would not see Stopped.
        std::thread watcher([&] {
            StreamHealth h = stream->health();
            phases.push_back(h.phase);
            while (h.phase != StreamPhase::Stopped) {
                h = stream->healthAfter(h, milliseconds(200));
                if (phases.back() != h.phase) phases.push_back(h.phase);
            }
        });
        std::vector<std::shared_ptr<const Frame>> frames;
        while (auto frame = stream->next())
            frames.push_back(frame);
        // Until this join the phases vector belongs to the watcher; reading it earlier would be a
        // data race.
        watcher.join();

        const StreamHealth end = stream->health();
        EXPECT_EQ(end.phase, StreamPhase::Stopped);
        EXPECT_FALSE(end.error.has_value()) << end.error->what();
        EXPECT_EQ(end.reconnects, 1u);
        EXPECT_EQ(end.framesTaken, count);
        // Each frame taken was either handed out or dropped: six taken with one dropped must leave
        // five here. The frame lost with the camera is in neither number.
        EXPECT_EQ(frames.size() + end.framesDropped, count);
        EXPECT_NE(std::find(phases.begin(), phases.end(), StreamPhase::Reconnecting), phases.end())
            << "the stream said it waited for the camera";
        std::set<unsigned> cameraFrames;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Greater, not greater by one: under KeepNewest a frame dropped from the queue leaves
            // a gap in the numbers.
            if (i > 0) {
                EXPECT_GT(frames[i]->sequence(), frames[i - 1]->sequence());
            }
            cameraFrames.insert(cameraFrameOf(*frames[i]));
            EXPECT_NE(cameraFrameOf(*frames[i]), static_cast<unsigned>(c.replugAtFrame - 1))
                << "the frame lost with the camera is not reported";
        }
        EXPECT_EQ(cameraFrames.size(), frames.size()) << "no frame is reported twice";
        EXPECT_TRUE(camera_->isOpen());
    }
}

// One caller of two: a capture() or a stream of two frames, maybe cancelled, maybe with a time-out of its own.
struct Caller {
    bool stream = false;
    std::optional<milliseconds> timeout; // a capture's
    bool cancel = false;
    // What it gets: the kind of error, or none (a capture's frame, a stream's frames all in).
    std::optional<ErrorKind> expected;
};

struct TwoCallers {
    const char *name;
    Caller first;  // running when the second comes
    Caller second; // waits its turn
};

// Runs one caller on a thread of its own and lets the test wait for its progress, cancel it and
// collect how it ended. The thread reports through note() and the test looks through waitUntil(),
// both under mutex_. Once start() has been called, outcome() must be called too, because
// destroying a joinable std::thread ends the program.
class Turn {
  public:
    Turn(Camera &camera, const Caller &caller, Settings settings)
        : camera_(camera), caller_(caller), settings_(std::move(settings)) {}
    void start() {
        thread_ = std::thread([this] { caller_.stream ? runStream() : runCapture(); });
    }
    // Running on the camera (or, for a stream, taken its turn); then queued is set once it waits.
    void waitUntil(const std::function<bool()> &done) {
        // The predicate runs with mutex_ held, so it may read stream_ and exposure_, which the
        // caller's thread sets under the same lock.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, seconds(30), done);
    }
    bool running() const { return running_.load(); }
    bool queued() const { return queued_.load(); }
    void cancel() {
        if (caller_.stream) {
            // The stream exists only once camera_.stream() has returned on the other thread, so a
            // cancel that comes early waits for the pointer.
            waitUntil([&] { return stream_ != nullptr; });
            stream_->cancel();
        } else {
            // Zero means that no progress report has come yet. Cancelling by the exposure's number
            // ends this capture and leaves the other caller's exposure alone, which the two-caller
            // cases depend on.
            waitUntil([&] { return exposure_ != 0; });
            camera_.cancel(exposure_);
        }
    }
    // The join comes before the read: outcome_ has no lock of its own and is final once the thread
    // has ended. It can be called once per start().
    std::optional<ErrorKind> outcome() {
        thread_.join();
        return outcome_;
    }

  private:
    // The change is made under the lock that waitUntil() holds while it tests its predicate, so it
    // can't slip in between that test and the sleep and leave the waiter unwoken.
    void note(const std::function<void()> &change) {
        const std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    void runCapture() {
        CaptureOptions options;
        options.timeout = caller_.timeout;
        // Each report carries the exposure's number, so a capture can be cancelled while it is
        // still waiting. The flags are set and not cleared: a capture that waited and then ran has
        // both.
        options.progress = [this](const CaptureProgress &p) {
            note([&] {
                exposure_ = p.exposure;
                if (p.waiting)
                    queued_ = true;
                else
                    running_ = true;
            });
        };
        try {
            camera_.capture(options);
        } catch (const Error &e) {
            // A capture that returns its frame leaves outcome_ empty, which is what a Caller with
            // no expected error is compared with.
            outcome_ = e.kind();
        }
    }
    void runStream() {
        // The queue holds two frames, as many as are asked for, so the stream can reach Stopped
        // before next() is first called. With room for one, BlockProducer would hold it after the
        // first frame and the health loop below would not end.
        std::unique_ptr<FrameStream> stream =
            camera_.stream(settings_, StreamOptions{2, 2, StreamOverflow::BlockProducer});
        note([&] {
            stream_ = stream.get();
            // For a stream this means that it has been created, whether it waits behind another
            // caller or exposes at once.
            queued_ = true;
        });
        std::uint64_t frames = 0;
        StreamHealth h = stream->health();
        while (h.phase != StreamPhase::Stopped) {
            if (h.phase == StreamPhase::Exposing) note([&] { running_ = true; });
            h = stream->healthAfter(h, milliseconds(200));
        }
        while (stream->next())
            ++frames;
        // A stream ended by its own cancel() carries no error and may have fewer than two frames,
        // so a short count is a failure only when no cancel was asked for.
        if (h.error)
            outcome_ = h.error->kind();
        else if (frames != 2 && !caller_.cancel)
            outcome_ = ErrorKind::FrameFailed; // a stream that lost frames
        note([&] { stream_ = nullptr; });
        stream.reset();
    }

    Camera &camera_;
    const Caller caller_;
    const Settings settings_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> running_{false};
    std::atomic<bool> queued_{false};
    FrameStream *stream_ = nullptr;
    std::uint64_t exposure_ = 0;
    std::optional<ErrorKind> outcome_;
    std::thread thread_;
};

TEST_F(Streams, TwoCallersTakeTurnsAndEachGetsItsOwnOutcome) {
    const Caller capture{};
    Caller stream;
    stream.stream = true;
    // The two kinds differ: a cancelled capture() throws Cancelled, while a stream's own cancel()
    // is an ordinary end without an error.
    const auto cancelled = [](Caller c) {
        c.cancel = true;
        c.expected = c.stream ? std::nullopt : std::optional(ErrorKind::Cancelled);
        return c;
    };
    // The time-out covers the wait for a turn as well as the exposure. Behind a stream of two 400
    // ms frames, 50 ms runs out while the capture is still queued.
    const auto timedOut = [](Caller c) {
        c.timeout = milliseconds(50);
        c.expected = ErrorKind::FrameTimedOut;
        return c;
    };
    const TwoCallers cases[] = {
        {"a stream cancelled while a capture waits", cancelled(stream), capture},
        {"a capture cancelled while it waits behind a stream", stream, cancelled(capture)},
        {"a capture timed out behind a stream", stream, timedOut(capture)},
        {"a stream taking turns with a stream", stream, stream},
        {"a stream cancelled while another waits", cancelled(stream), stream},
        {"a waiting stream cancelled", stream, cancelled(stream)},
        {"a capture cancelled while another waits", cancelled(capture), capture},
        {"a waiting capture cancelled", capture, cancelled(capture)},
        {"a capture timed out behind a capture", capture, timedOut(capture)},
        {"a capture timed out, then one behind it", timedOut(capture), capture},
    };
    // 20 s of camera time: 400 ms at the test time scale, far longer than the 50 ms time-outs.
    const Settings settings = quickSettings({0, 0, 64, 48}, 1, 20000);
    // capture() takes no settings of its own, so the camera is given them here; a stream is handed
    // the same ones when it is created.
    camera_->apply(settings);
    for (const TwoCallers &c : cases) {
        SCOPED_TRACE(c.name);
        Turn first(*camera_, c.first, settings);
        Turn second(*camera_, c.second, settings);
        first.start();
        // A first capture timed out ends before any second comes; otherwise the second comes while it runs.
        if (!c.first.timeout) first.waitUntil([&] { return first.running(); });
        second.start();
        // Behind a first capture that timed out, the second may find the camera free and run
        // without waiting, so either flag will do.
        second.waitUntil([&] { return second.queued() || second.running(); });
        if (c.first.cancel) first.cancel();
        if (c.second.cancel) second.cancel();
        EXPECT_EQ(first.outcome(), c.first.expected) << "the first caller's outcome";
        EXPECT_EQ(second.outcome(), c.second.expected) << "the second caller's outcome";
        // The next case must not find this one's exposure still winding up, or its first caller
        // would start out queued.
        camera_->waitIdle();
    }
}

// has is asked about the settings before and after the change, so change must alter something that
// a frame shows, and has must look at that same thing.
struct SettingsChange {
    const char *name;
    std::function<void(Settings &)> change;
    std::function<bool(const Frame &, const Settings &)> has; // the frame was taken with these settings
};

TEST_F(Streams, SettingsChangedDuringAFrameApplyFromTheNextFrame) {
    const SettingsChange cases[] = {
        {"exposure", [](Settings &s) { s.exposureMs = 40; },
         [](const Frame &f, const Settings &s) { return f.exposureMs() == s.exposureMs; }},
        {"window",
         [](Settings &s) {
             s.window = {0, 0, 32, 16};
         },
         [](const Frame &f, const Settings &s) {
             return f.width() == s.window.width && f.height() == s.window.height;
         }},
        {"gain",
         [](Settings &s) {
             s.gainPercent = {90, 90, 90};
         },
         [](const Frame &f, const Settings &s) { return f.gainPercent() == s.gainPercent; }},
    };
    for (const SettingsChange &c : cases) {
        SCOPED_TRACE(c.name);
        // At the test time scale 2 s of camera time lasts 40 ms, which gives the test time to call
        // change() while the second frame is exposing.
        const Settings before = quickSettings({0, 0, 64, 48}, 1, 2000);
        Settings after = before;
        c.change(after);
        // Room for all three frames: nothing is taken out until the change is made, and a full
        // queue must not hold the stream back.
        auto stream = camera_->stream(before, StreamOptions{3, 3, StreamOverflow::BlockProducer});
        // The second frame is exposing: it keeps what it began with, and the third has the change.
        healthWhen(*stream,
                   [](const StreamHealth &h) { return h.framesTaken == 1 && h.phase == StreamPhase::Exposing; });
        stream->change(after);
        // The stream's settings show the change at once, although the frame being exposed still
        // has the old ones.
        EXPECT_EQ(stream->settings(), after);
        std::vector<std::shared_ptr<const Frame>> frames;
        while (auto frame = stream->next())
            frames.push_back(frame);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_TRUE(c.has(*frames[0], before));
        EXPECT_TRUE(c.has(*frames[1], before));
        EXPECT_TRUE(c.has(*frames[2], after));
        // Shows that the case can tell the two apart. Without it, a has that accepts any frame
        // would pass.
        EXPECT_FALSE(c.has(*frames[2], before));
    }
    auto stream = camera_->stream(quickSettings({0, 0, 64, 48}, 1, 5));
    // 4096 columns are twice the sensor's 2048, so change() itself throws, and the stream keeps
    // the settings it had.
    Settings wrong = quickSettings({0, 0, 4096, 48}, 1, 5);
    EXPECT_EQ(errorKindOf([&] { stream->change(wrong); }), ErrorKind::InvalidSetting);
    EXPECT_EQ(stream->settings().window.width, 64u) << "a refused change changes nothing";
}

TEST_F(Streams, ASlowConsumerKeepsTheQueueBoundedUnderEitherPolicy) {
    const Settings settings = quickSettings({0, 0, 64, 48}, 1, 5);
    {
        SCOPED_TRACE("newest kept");
        // With no count the stream runs until it is cancelled. Nobody calls next() meanwhile, so
        // eight frames taken into a queue of two must have pushed out at least six.
        auto stream = camera_->stream(settings, StreamOptions{std::nullopt, 2, StreamOverflow::KeepNewest});
        const StreamHealth h = healthWhen(*stream, [](const StreamHealth &s) { return s.framesTaken >= 8; });
        // Cancelled before the queue is emptied, since next() would otherwise go on finding new
        // frames. Those already queued are still handed out.
        stream->cancel();
        std::vector<std::shared_ptr<const Frame>> frames;
        while (auto frame = stream->next())
            frames.push_back(frame);
        const StreamHealth end = stream->health();
        EXPECT_LE(frames.size(), 2u);
        EXPECT_EQ(frames.size() + end.framesDropped, end.framesTaken);
        EXPECT_GE(end.framesDropped, h.framesTaken - 2);
        ASSERT_FALSE(frames.empty());
        // The frames left must follow one another: two of them numbered 7 and 8 satisfy 8 = 7 + 2
        // - 1.
        EXPECT_EQ(frames.back()->sequence(), frames.front()->sequence() + frames.size() - 1) << "the newest ones";
        EXPECT_FALSE(end.error.has_value()) << "its own cancel is no failure";
    }
    {
        SCOPED_TRACE("producer blocked");
        auto stream = camera_->stream(settings, StreamOptions{5, 2, StreamOverflow::BlockProducer});
        healthWhen(*stream, [](const StreamHealth &s) { return s.framesTaken == 2; });
        // Full: the stream has no exposure queued or running until the consumer makes room.
        camera_->waitIdle();
        EXPECT_EQ(stream->health().framesTaken, 2u);
        // Running, not Exposing, is the phase of a stream that is alive but has no exposure under
        // way.
        EXPECT_EQ(stream->health().phase, StreamPhase::Running);
        std::vector<std::uint64_t> sequences;
        // Each frame taken out makes room for another, so the remaining three of the five are
        // exposed during this loop.
        while (auto frame = stream->next())
            sequences.push_back(frame->sequence());
        ASSERT_EQ(sequences.size(), 5u);
        for (std::size_t i = 1; i < sequences.size(); ++i)
            EXPECT_EQ(sequences[i], sequences[i - 1] + 1) << "every frame, in order";
        EXPECT_EQ(stream->health().framesDropped, 0u);
    }
}

// The worker hands a stream its exposure's end just before it counts itself idle: a stop() after the stream was
// seen to end by its own cancel() still waits for that, as it does for an exposure it ends itself. Repeated, as the
// gap between the two is short.
TEST_F(Streams, AStopAfterTheStreamEndedByItsCancelLeavesTheCameraIdle) {
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        // 60 s of camera time is 1.2 s at the test time scale, so the cancel lands in the middle
        // of the exposure.
        auto stream = camera_->stream(quickSettings({0, 0, 64, 48}, 1, 60000));
        healthWhen(*stream, [](const StreamHealth &h) { return h.phase == StreamPhase::Exposing; });
        stream->cancel();
        healthWhen(*stream, [](const StreamHealth &h) { return h.phase == StreamPhase::Stopped; });
        stream->stop();
        ASSERT_FALSE(camera_->isExposing());
    }
}

// Unlike a stream's own cancel(), an end that comes from the camera is reported as an error, and
// its kind tells a cancel from a close.
TEST_F(Streams, ACameraCancelOrCloseStopsTheStreamWithTheReason) {
    auto cancelled = camera_->stream(quickSettings({0, 0, 64, 48}, 1, 60000));
    healthWhen(*cancelled, [](const StreamHealth &h) { return h.phase == StreamPhase::Exposing; });
    camera_->cancel();
    // next() returns null once the stream has ended, so the health read after it is the final one.
    EXPECT_EQ(cancelled->next(), nullptr);
    ASSERT_TRUE(cancelled->health().error.has_value());
    EXPECT_EQ(cancelled->health().error->kind(), ErrorKind::Cancelled);

    auto orphan = camera_->stream(quickSettings({0, 0, 64, 48}, 1, 60000));
    healthWhen(*orphan, [](const StreamHealth &h) { return h.phase == StreamPhase::Exposing; });
    // Destroys the Camera while the stream still exists. The stream must keep its own health and
    // error, because both are read after the camera is gone.
    camera_.reset();
    EXPECT_EQ(orphan->next(), nullptr) << "a stream outliving its camera ends";
    ASSERT_TRUE(orphan->health().error.has_value());
    EXPECT_EQ(orphan->health().error->kind(), ErrorKind::NotOpen);
    orphan->cancel(); // touches no camera
}

} // namespace
} // namespace korvelux::client::test

// live_loop.cpp: the live view on a frame stream: each frame made into an image and metrics, the stream's health
// turned into the status the page shows, and a settings change waited for until the camera exposes with it.
#include "live_loop.h"

#include "display_stretch.h"
#include "jpeg_encoder.h"
#include "metrics_json.h"

#include "korvelux/analysis/focus_metrics.h"
#include "korvelux/client/error.h"

#include <exception>

namespace korvelux::live {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The frame rate is taken over this many frames.
constexpr std::size_t RATE_FRAMES = 10;
// How long the threads wait on the stream at a time, so a replaced stream is let go of soon.
constexpr auto STREAM_WAIT = 200ms;
// A change that brought no frame within the frame before's time, its own exposure twice and this much more is given
// up.
constexpr auto TAKE_MARGIN = 5s;

client::StreamOptions liveStreamOptions() {
    client::StreamOptions options;
    // The newest frame only: a frame that comes while the one before is made ready replaces it.
    options.depth = 1;
    options.overflow = client::StreamOverflow::KeepNewest;
    return options;
}

} // namespace

LiveLoop::LiveLoop(client::Camera &camera, LiveSettings initial, std::shared_ptr<LiveFeed> feed, Log log,
                   client::SimulatedFocuser *focuser)
    : camera_(camera), focuser_(focuser), feed_(std::move(feed)), log_(std::move(log)), wanted_(std::move(initial)) {
    // The focuser says where it stands; the settings only carry it.
    wanted_.focusPosition = focuser_ != nullptr ? std::optional(focuser_->position()) : std::nullopt;
}

LiveLoop::~LiveLoop() { stop(); }

void LiveLoop::start() {
    {
        const std::lock_guard changing(changeMutex_);
        replaceStream(wanted_.camera, wanted_.focusPosition);
    }
    maker_ = std::thread([this] { makeReady(); });
    watcher_ = std::thread([this] { watchHealth(); });
}

void LiveLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        // Once stopped, the camera may be gone: a second stop touches nothing.
        if (stopped_) return;
        stopping_ = true;
    }
    // A change waiting for its frame (up to a long exposure's time) ends at once, and with it its hold on the stream.
    cancelStream();
    {
        const std::lock_guard changing(changeMutex_);
        replaceStream(std::nullopt);
    }
    changed_.notify_all();
    if (maker_.joinable()) maker_.join();
    if (watcher_.joinable()) watcher_.join();
    feed_->end();
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

void LiveLoop::cancelStream() {
    std::shared_ptr<client::FrameStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = stream_;
    }
    if (stream) stream->cancel();
}

bool LiveLoop::moveFocuser(const std::optional<unsigned> &position, std::string &problem) {
    if (focuser_ == nullptr || !position || *position == focuser_->position()) return true;
    try {
        focuser_->moveTo(*position);
        return true;
    } catch (const std::exception &e) {
        problem = e.what();
        return false;
    }
}

std::shared_ptr<client::FrameStream> LiveLoop::replaceStream(const std::optional<client::Settings> &settings,
                                                             std::optional<unsigned> focus) {
    std::shared_ptr<client::FrameStream> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(stream_);
        ++generation_;
    }
    changed_.notify_all();
    // The old stream's exposure ends before the new one's begins, so the new settings take the next turn.
    if (old) old->stop();
    if (!settings) return nullptr;
    // The focuser moves between the streams: no frame of the old one is shown after it moved, and the new one's are
    // all taken where it stopped.
    std::string problem;
    if (!moveFocuser(focus, problem)) {
        log_("cannot move the focuser: " + problem);
        return nullptr;
    }
    std::shared_ptr<client::FrameStream> stream;
    try {
        stream = camera_.stream(*settings, liveStreamOptions());
    } catch (const std::exception &e) {
        log_(std::string("cannot start the frames: ") + e.what());
        LiveStatus status;
        status.phase = LivePhase::Stopped;
        status.message = e.what();
        feed_->setStatus(status);
        return nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            stream->stop();
            return nullptr;
        }
        stream_ = stream;
        streamFocus_ = focuser_ != nullptr ? std::optional(focuser_->position()) : std::nullopt;
        ++generation_;
    }
    changed_.notify_all();
    return stream;
}

std::shared_ptr<client::FrameStream> LiveLoop::currentStream(std::uint64_t &generation) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || (stream_ && generation_ != generation); });
    if (stopping_) return nullptr;
    generation = generation_;
    return stream_;
}

SettingsOutcome LiveLoop::change(std::string_view json) {
    const std::lock_guard changing(changeMutex_);
    SettingsOutcome outcome;
    LiveSettings previous;
    bool cameraChanged = false, focusChanged = false, running = false;
    {
        std::lock_guard lock(mutex_);
        const SettingsChange asked = changeSettings(wanted_, json);
        if (!asked.settings) return {400, wanted_, asked.problem};
        previous = wanted_;
        wanted_ = *asked.settings;
        cameraChanged = wanted_.camera != previous.camera;
        focusChanged = wanted_.focusPosition != previous.focusPosition;
        running = running_ && !stopping_;
        outcome.settings = wanted_;
    }
    if (!cameraChanged && !focusChanged) return outcome;
    if (!running) {
        // A stopped loop has no frame to wait for: the focuser moves now, the camera's settings wait for the loop.
        std::string problem;
        if (moveFocuser(outcome.settings.focusPosition, problem)) {
            outcome.status = 202;
            return outcome;
        }
        std::lock_guard lock(mutex_);
        wanted_ = previous;
        return {502, previous, problem};
    }
    const std::shared_ptr<client::FrameStream> stream =
        replaceStream(outcome.settings.camera, outcome.settings.focusPosition);
    std::pair<int, std::string> taken{502, "the camera refused the settings"};
    if (stream) taken = awaitTaken(*stream, outcome.settings.camera.exposureMs);
    if (taken.first == 200) return outcome;
    // Nothing of a change the camera did not take stays: the frames go on as they were, unless they were stopped
    // meanwhile.
    log_("the camera did not take the settings: " + taken.second);
    {
        std::lock_guard lock(mutex_);
        wanted_ = previous;
        running = running_ && !stopping_;
    }
    if (running) {
        replaceStream(previous.camera, previous.focusPosition);
    } else {
        std::string problem;
        moveFocuser(previous.focusPosition, problem);
    }
    return {taken.first, previous, taken.second};
}

std::pair<int, std::string> LiveLoop::awaitTaken(client::FrameStream &stream, unsigned exposureMs) {
    // The camera's budget is of the settings it has now, those of the frame before; the new frame's own exposure and
    // read-out come after it, in camera time.
    const client::SimulatedCamera *sim = camera_.library()->simulator();
    const double timeScale = sim != nullptr ? sim->timeScale() : 1.0;
    const auto newFrame = std::chrono::milliseconds(static_cast<long long>(2.0 * exposureMs / timeScale));
    const auto end = Clock::now() + camera_.frameTimeBudget() + newFrame + TAKE_MARGIN;
    client::StreamHealth health = stream.health();
    for (;;) {
        // Only a frame shows the camera took the settings: a register block it refused ends the exposure without
        // one, which the session learns no sooner than the frame is due.
        if (health.framesTaken > 0) return {200, {}};
        if (health.phase == client::StreamPhase::Stopped)
            return {502, health.error ? health.error->what() : "the frames stopped"};
        if (health.phase == client::StreamPhase::Reconnecting)
            return {503, "the camera left before it took the settings (" + health.reason + ")"};
        const auto now = Clock::now();
        if (now >= end) return {504, "no frame came with the settings in time"};
        health = stream.healthAfter(health, std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
    }
}

LiveSettings LiveLoop::settings() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

void LiveLoop::setRunning(bool running) {
    if (!running) {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        // Stop means now, also while a change waits for its frame: that change fails and is not taken again.
        cancelStream();
    }
    const std::lock_guard changing(changeMutex_);
    client::Settings settings;
    std::optional<unsigned> focus;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        running_ = running;
        settings = wanted_.camera;
        focus = wanted_.focusPosition;
    }
    if (!running) {
        replaceStream(std::nullopt);
        LiveStatus paused;
        paused.phase = LivePhase::Paused;
        feed_->setStatus(paused);
        return;
    }
    // Running already with a stream that goes on: nothing to do; one that stopped (an error) is started again.
    std::shared_ptr<client::FrameStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = stream_;
    }
    if (stream && stream->health().phase != client::StreamPhase::Stopped) return;
    replaceStream(settings, focus);
}

bool LiveLoop::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void LiveLoop::publishHealth(const client::StreamHealth &health, unsigned exposureMs) {
    LiveStatus status;
    status.exposureMs = exposureMs;
    switch (health.phase) {
    case client::StreamPhase::Running:
        status.phase = LivePhase::Running;
        break;
    case client::StreamPhase::Exposing:
        status.phase = LivePhase::Exposing;
        status.leftMs = health.exposureLeftMs;
        break;
    case client::StreamPhase::Reading:
        status.phase = LivePhase::Reading;
        break;
    case client::StreamPhase::Reconnecting:
        status.phase = LivePhase::Reconnecting;
        status.attempt = health.attempt;
        status.message = health.reason;
        break;
    case client::StreamPhase::Stopped:
        status.phase = LivePhase::Stopped;
        if (health.error) status.message = health.error->what();
        break;
    }
    feed_->setStatus(status);
}

void LiveLoop::watchHealth() {
    std::uint64_t generation = 0;
    while (const std::shared_ptr<client::FrameStream> stream = currentStream(generation)) {
        const unsigned exposureMs = stream->settings().exposureMs;
        client::StreamHealth health = stream->health();
        bool stoppedShown = false;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_ || generation_ != generation) break;
                // A stream ended by the loop (stopped by the user, replaced) says nothing of its own.
                if (health.phase != client::StreamPhase::Stopped || !stoppedShown) {
                    if (health.phase == client::StreamPhase::Stopped && health.error)
                        log_(std::string("the frames stopped: ") + health.error->what());
                    publishHealth(health, exposureMs);
                    stoppedShown = health.phase == client::StreamPhase::Stopped;
                }
            }
            health = stream->healthAfter(health, STREAM_WAIT);
        }
    }
}

double LiveLoop::rateAfter(std::uint64_t sequence, Clock::time_point time) {
    // Frames the stream dropped for this loop still count: the sequence grows by one per frame the camera sent.
    if (!frameTimes_.empty() && sequence <= frameTimes_.back().first) frameTimes_.clear();
    frameTimes_.emplace_back(sequence, time);
    if (frameTimes_.size() > RATE_FRAMES) frameTimes_.pop_front();
    if (frameTimes_.size() < 2) return 0;
    const std::chrono::duration<double> span = frameTimes_.back().second - frameTimes_.front().second;
    const double frames = static_cast<double>(frameTimes_.back().first - frameTimes_.front().first);
    return span.count() > 0 ? frames / span.count() : 0;
}

void LiveLoop::makeReady() {
    std::unique_ptr<JpegEncoder> encoder;
    try {
        encoder = std::make_unique<JpegEncoder>();
    } catch (const std::exception &e) {
        log_(e.what());
        return;
    }
    std::uint64_t generation = 0;
    while (const std::shared_ptr<client::FrameStream> stream = currentStream(generation)) {
        // A new stream has new settings: the rate of the frames before says nothing of its own.
        frameTimes_.clear();
        for (;;) {
            std::shared_ptr<const client::Frame> taken;
            const client::FrameStream::Next next = stream->next(STREAM_WAIT, taken);
            if (next == client::FrameStream::Next::End) break;
            bool colour = false;
            std::optional<unsigned> focus;
            {
                std::lock_guard lock(mutex_);
                if (stopping_ || generation_ != generation) break;
                colour = wanted_.colour;
                focus = streamFocus_;
            }
            if (next != client::FrameStream::Next::Frame) continue;
            try {
                const client::Frame &frame = *taken;
                const auto now = Clock::now();
                const analysis::FocusMetrics metrics = analysis::focusMetricsOf(frame.mosaicView());
                const StretchTable table = displayStretchOf(metrics.histogram);
                auto shown = std::make_shared<ShownFrame>();
                shown->sequence = frame.sequence();
                shown->frame = taken;
                shown->taken = now;
                if (colour) {
                    client::ColourImage image = frame.colour();
                    applyStretch(table, image.rgb);
                    shown->jpeg = encoder->encode(image.view());
                } else {
                    std::vector<std::uint8_t> grey(frame.mosaic().begin(), frame.mosaic().end());
                    applyStretch(table, grey);
                    shown->jpeg = encoder->encode(imaging::mosaicView(grey, frame.width(), frame.height()));
                }
                const FrameFacts facts{rateAfter(frame.sequence(), now), colour, target_.follow(frame, metrics), focus};
                shown->metricsJson = metricsJson(frame, metrics, facts);
                // A frame taken before the stream was stopped or replaced is not shown after: once the loop is
                // paused the page keeps the frame it had (on a slow machine the making of an image outlasts the
                // stop, and a paused page would change).
                std::lock_guard lock(mutex_);
                if (stopping_ || generation_ != generation) break;
                feed_->publish(std::move(shown));
            } catch (const std::exception &e) {
                log_(std::string("cannot show a frame: ") + e.what());
            }
        }
    }
}

} // namespace korvelux::live

// live_loop.cpp: the exposure loop on the camera session and the making of each frame's image and metrics.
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

// After a frame that failed (the camera gone, a time-out), the next try waits this long, so a camera that stays
// away costs no busy loop and no flood of messages.
constexpr std::chrono::milliseconds RETRY_PAUSE{1000};
// The frame rate is taken over this many frames.
constexpr std::size_t RATE_FRAMES = 10;

} // namespace

LiveLoop::LiveLoop(client::Camera &camera, LiveSettings initial, std::shared_ptr<LiveFeed> feed, Log log)
    : camera_(camera), feed_(std::move(feed)), log_(std::move(log)), wanted_(std::move(initial)) {}

LiveLoop::~LiveLoop() { stop(); }

void LiveLoop::start() {
    taker_ = std::thread([this] { takeFrames(); });
    maker_ = std::thread([this] { makeReady(); });
}

void LiveLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        // Once stopped, the camera may be gone: a second stop touches nothing.
        if (stopped_) return;
        stopping_ = true;
    }
    // An exposure is only started with stopping_ false under the mutex, so every one started is cancelled here.
    camera_.cancel();
    changed_.notify_all();
    if (taker_.joinable()) taker_.join();
    if (maker_.joinable()) maker_.join();
    feed_->end();
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

SettingsChange LiveLoop::change(std::string_view json) {
    bool cancel = false;
    SettingsChange result;
    {
        std::lock_guard lock(mutex_);
        result = changeSettings(wanted_, json);
        if (!result.settings) return result;
        wanted_ = *result.settings;
        cancel = exposing_ && *exposing_ != wanted_.camera;
    }
    // The frame in progress would still have the old settings; at worst this ends the first frame of the new ones,
    // which the loop then takes again.
    if (cancel) camera_.cancel();
    return result;
}

LiveSettings LiveLoop::settings() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

void LiveLoop::onExposure(const client::ExposureEvent &event) {
    if (!event.status.finished()) return;
    // Notified under the mutex: once the loop sees finished_, it may stop and the loop be destroyed, which must not
    // happen while this thread still uses the condition variable.
    std::lock_guard lock(mutex_);
    finished_ = true;
    frame_ = event.frame;
    failure_ = event.status.failure;
    changed_.notify_all();
}

void LiveLoop::pause(std::unique_lock<std::mutex> &lock) {
    changed_.wait_for(lock, RETRY_PAUSE, [this] { return stopping_; });
}

double LiveLoop::rateAfter(Clock::time_point frameTime) {
    frameTimes_.push_back(frameTime);
    if (frameTimes_.size() > RATE_FRAMES) frameTimes_.pop_front();
    if (frameTimes_.size() < 2) return 0;
    const std::chrono::duration<double> span = frameTimes_.back() - frameTimes_.front();
    return span.count() > 0 ? (frameTimes_.size() - 1) / span.count() : 0;
}

void LiveLoop::takeFrames() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const LiveSettings settings = wanted_;
        finished_ = false;
        try {
            camera_.startExposure(settings.camera, [this](const client::ExposureEvent &e) { onExposure(e); });
        } catch (const std::exception &e) {
            log_(std::string("cannot start a frame: ") + e.what());
            pause(lock);
            continue;
        }
        exposing_ = settings.camera;
        changed_.wait(lock, [this] { return finished_; });
        exposing_.reset();
        if (frame_) {
            Ready ready{std::move(frame_), settings.colour, rateAfter(Clock::now())};
            ready_ = std::move(ready);
            changed_.notify_all();
        } else if (failure_ && failure_->kind() != client::ErrorKind::Cancelled) {
            log_(std::string("frame failed: ") + failure_->what());
            frameTimes_.clear();
            pause(lock);
        }
        failure_.reset();
    }
}

void LiveLoop::makeReady() {
    std::unique_ptr<JpegEncoder> encoder;
    try {
        encoder = std::make_unique<JpegEncoder>();
    } catch (const std::exception &e) {
        log_(e.what());
        return;
    }
    for (;;) {
        Ready ready;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || ready_; });
            if (stopping_) return;
            ready = std::move(*ready_);
            ready_.reset();
        }
        try {
            const client::Frame &frame = *ready.frame;
            const analysis::FocusMetrics metrics = analysis::focusMetricsOf(frame.mosaicView());
            const StretchTable table = displayStretchOf(metrics.histogram);
            auto shown = std::make_shared<ShownFrame>();
            shown->sequence = frame.sequence();
            if (ready.colour) {
                client::ColourImage image = frame.colour();
                applyStretch(table, image.rgb);
                shown->jpeg = encoder->rgb(image.rgb, image.width, image.height);
            } else {
                std::vector<std::uint8_t> grey(frame.mosaic().begin(), frame.mosaic().end());
                applyStretch(table, grey);
                shown->jpeg = encoder->grey(grey, frame.width(), frame.height());
            }
            shown->metricsJson = metricsJson(frame, metrics, FrameFacts{ready.framesPerSecond, ready.colour});
            feed_->publish(std::move(shown));
        } catch (const std::exception &e) {
            log_(std::string("cannot show a frame: ") + e.what());
        }
    }
}

} // namespace korvelux::live

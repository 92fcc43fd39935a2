// camera_frames.cpp: the guider's frames from the session's stream, and its pulses.
#include "camera_frames.h"

#include "korvelux/client/error.h"

namespace korvelux::guider {
namespace {

client::Settings settingsFor(client::Settings s, const GuideFrameSettings &wanted) {
    s.exposureMs = wanted.exposureMs;
    s.binning = wanted.binning;
    s.gainPercent = {wanted.gainPercent, wanted.gainPercent, wanted.gainPercent};
    s.window = wanted.window;
    return s;
}

// How long one wait for a frame lasts before the cancel flag is looked at again.
constexpr std::chrono::milliseconds POLL{200};

} // namespace

CameraFrames::CameraFrames(client::Camera &camera) : camera_(camera) {}

CameraFrames::~CameraFrames() {
    std::shared_ptr<client::FrameStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(stream_);
    }
    if (stream) stream->stop();
}

double CameraFrames::timeScale() const {
    const auto *sim = camera_.library()->simulator();
    return sim ? sim->timeScale() : 1.0;
}

std::shared_ptr<const client::Frame> CameraFrames::next(const GuideFrameSettings &wanted) {
    std::shared_ptr<client::FrameStream> stream;
    client::Settings settings;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            cancelled_ = false;
            return nullptr;
        }
        settings = settingsFor(stream_ ? streaming_ : camera_.settings(), wanted);
        if (!stream_) {
            // One frame waiting at most, and none taken until the guider has taken the last: every frame is
            // measured, none is stale.
            stream_ = camera_.stream(settings, {std::nullopt, 1, client::StreamOverflow::BlockProducer});
        } else if (!(settings == streaming_)) {
            stream_->change(settings);
        }
        streaming_ = settings;
        stream = stream_;
    }
    while (true) {
        std::shared_ptr<const client::Frame> frame;
        const auto outcome = stream->next(POLL, frame);
        std::lock_guard lock(mutex_);
        if (outcome == client::FrameStream::Next::Frame) {
            // A frame begun before a change of settings is not what was asked for.
            if (frame->exposureMs() != settings.exposureMs || frame->geometry().binning != settings.binning ||
                !(frame->geometry().window == settings.window))
                continue;
            return frame;
        }
        if (outcome == client::FrameStream::Next::End) {
            if (stream_ == stream) stream_.reset();
            const bool cancelled = cancelled_;
            cancelled_ = false;
            const auto error = stream->health().error;
            if (cancelled || !error) return nullptr;
            throw error->error();
        }
        if (cancelled_) {
            stream->cancel();
            continue; // until the stream ends
        }
    }
}

void CameraFrames::cancel() {
    std::lock_guard lock(mutex_);
    // Kept when no stream runs yet, so a next() about to start one returns at once instead of waiting a frame.
    cancelled_ = true;
    if (stream_) stream_->cancel();
}

double CameraFrames::cameraSeconds() const {
    // The simulated camera's clock runs timeScale times faster; its scale is set once, before guiding.
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - start_;
    return real.count() * timeScale();
}

double CameraFrames::realMs(double cameraMs) const { return cameraMs / timeScale(); }

void CameraFrames::pulse(client::GuideDirection direction, unsigned ms) { camera_.pulse(direction, ms); }

void CameraFrames::stop() { camera_.stopGuide(true, true); }

} // namespace korvelux::guider

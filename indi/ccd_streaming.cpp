// ccd_streaming.cpp: video for focusing and framing: the camera session's frame stream of the current window and
// binning, handed to libindi's stream manager by a thread of its own, so the next exposure never waits for it.
#include "korvelux_ccd.h"

#include "korvelux/client/checked_number.h"

#include <stream/streammanager.h>

#include <chrono>
#include <optional>
#include <utility>

namespace korvelux::indi {

namespace {

// How long the hand-over thread waits for a frame before it looks again whether its stream still runs.
constexpr std::chrono::milliseconds FRAME_WAIT{200};

} // namespace

// Streams video by letting one worker take frame after frame and pass each to libindi's stream
// manager under ccdBufferLock. StartStreaming checks the request and starts the worker with a
// fixed copy of the settings. StopStreaming only raises a flag and cancels the capture, and
// runStream then posts its end to the event loop, where the job number sorts out stale results.
void KorveluxCcd::describeStream() {
    const client::FrameGeometry geometry = client::geometryOf(request_.window, request_.binning);
    Streamer->setPixelFormat(pixelFormatOf(geometry.pattern), 8);
    Streamer->setSize(static_cast<uint16_t>(geometry.width), static_cast<uint16_t>(geometry.height));
}

std::optional<client::Settings> KorveluxCcd::streamSettings() {
    const client::CheckedNumber ms = client::exposureMsOfSeconds(Streamer->getTargetExposure());
    if (!ms.value) {
        LOGF_ERROR("Cannot stream: %s.", ms.problem.c_str());
        return std::nullopt;
    }
    const client::Settings settings = settingsOf(request_, *ms.value);
    if (const auto problem = client::problemWith(settings)) {
        LOGF_ERROR("Cannot stream: %s", problem->c_str());
        return std::nullopt;
    }
    return settings;
}

bool KorveluxCcd::StartStreaming() {
    if (!camera_) return false;
    if (InExposure) {
        LOG_ERROR("Cannot stream while an exposure is under way.");
        return false;
    }
    const std::optional<client::Settings> settings = streamSettings();
    if (!settings) return false;
    if (isSimulation()) applyTimeScale();
    describeStream();
    endVideoThread();
    std::shared_ptr<client::FrameStream> stream;
    try {
        // A viewer wants the newest frame: one the stream manager has not taken yet is replaced.
        stream = camera_->stream(*settings, client::StreamOptions{std::nullopt, 2, client::StreamOverflow::KeepNewest});
    } catch (const client::Error &e) {
        LOGF_ERROR("Cannot stream: %s", e.what());
        return false;
    }
    const unsigned id = ++streamCount_;
    {
        std::lock_guard lock(videoMutex_);
        video_ = stream;
    }
    stream_ = id;
    videoThread_ = std::thread([this, stream, id] { handOverFrames(*stream, id); });
    return true;
}

void KorveluxCcd::handOverFrames(client::FrameStream &stream, unsigned id) {
    std::shared_ptr<const client::Frame> frame;
    std::uint64_t handed = 0;
    // The first and the last frame handed on, by sequence and time: the camera's own rate during the stream.
    std::optional<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> first, last;
    for (;;) {
        const client::FrameStream::Next next = stream.next(FRAME_WAIT, frame);
        if (next == client::FrameStream::Next::End) break;
        if (next != client::FrameStream::Next::Frame || stream_ != id) continue;
        std::lock_guard lock(ccdBufferLock);
        Streamer->newFrame(frame->mosaic().data(), static_cast<uint32_t>(frame->mosaic().size()));
        ++handed;
        last.emplace(frame->sequence(), std::chrono::steady_clock::now());
        if (!first) first = last;
    }
    const client::StreamHealth health = stream.health();
    double rate = 0;
    if (first && last->second > first->second)
        rate = static_cast<double>(last->first - first->first) /
               std::chrono::duration<double>(last->second - first->second).count();
    // What a viewer missed and where: the camera's frames the stream manager never saw, beside those it was given.
    queue_.post([this, taken = health.framesTaken, dropped = health.framesDropped, handed, rate] {
        LOGF_DEBUG("Video stream ended: %llu frames from the camera at %.2f/s, %llu dropped before the stream manager "
                   "took them, %llu handed to it.",
                   static_cast<unsigned long long>(taken), rate, static_cast<unsigned long long>(dropped),
                   static_cast<unsigned long long>(handed));
    });
    const std::optional<client::ExposureFailure> error = health.error;
    if (error && error->kind() != client::ErrorKind::Cancelled)
        queue_.post([this, id, reason = std::string(error->what())] { failStream(id, reason); });
}

void KorveluxCcd::changeStream() {
    std::shared_ptr<client::FrameStream> stream;
    {
        std::lock_guard lock(videoMutex_);
        stream = video_;
    }
    if (!stream || stream_ == 0) return;
    const std::optional<client::Settings> settings = streamSettings();
    if (!settings) return;
    // From the next frame started: the one on its way keeps what it began with.
    stream->change(*settings);
}

bool KorveluxCcd::StopStreaming() {
    // The stream manager may call this from its own threads: only the flag and the stream's own cancel, which any
    // thread may use. The hand-over thread is joined on the event loop, by the next stream or the disconnect.
    stream_ = 0;
    std::shared_ptr<client::FrameStream> stream;
    {
        std::lock_guard lock(videoMutex_);
        stream = video_;
    }
    if (stream) stream->cancel();
    return true;
}

void KorveluxCcd::endVideoThread() {
    StopStreaming();
    if (videoThread_.joinable()) videoThread_.join();
    std::lock_guard lock(videoMutex_);
    video_.reset();
}

void KorveluxCcd::failStream(unsigned stream, const std::string &reason) {
    if (stream_ != stream) return;
    stream_ = 0;
    LOGF_ERROR("Video stream stopped: %s", reason.c_str());
    if (Streamer->isStreaming()) Streamer->setStream(false);
}

} // namespace korvelux::indi

// ccd_exposure.cpp: one exposure: started on the event loop, taken on the worker, delivered back as FITS.
#include "korvelux_ccd.h"

#include <cmath>
#include <cstring>

namespace korvelux::indi {

bool KorveluxCcd::StartExposure(float duration) {
    if (!camera_) return false;
    if (Streamer->isBusy()) {
        LOG_ERROR("Cannot take an exposure while the video stream runs.");
        return false;
    }
    if (workerBusy()) {
        if (!abortRequested_) {
            LOG_ERROR("An exposure is already under way.");
            return false;
        }
        // An aborted frame ends at once; its result is stale once the next job starts.
        stopWorker();
    }
    const unsigned ms = exposureMsOf(duration);
    const client::Settings settings = settingsOf(request_, ms);
    if (const auto problem = client::problemWith(settings)) {
        LOGF_ERROR("Cannot expose: %s", problem->c_str());
        return false;
    }
    if (isSimulation()) applyTimeScale();

    PrimaryCCD.setExposureDuration(ms / 1000.0);
    exposureLeftMs_ = ms;
    shownLeftSeconds_ = -1;
    InExposure = true;
    client::Camera &camera = *camera_;
    startWorker([this, &camera, settings](unsigned job) { runExposure(job, camera, settings); });
    progressTimer_.start();
    return true;
}

void KorveluxCcd::runExposure(unsigned job, client::Camera &camera, client::Settings settings) {
    try {
        if (!camera.isOpen()) camera.reopen(); // the last reconnect failed: try once more
        camera.apply(settings);
        if (abortRequested_) throw client::Error(client::ErrorKind::Cancelled, "the exposure was aborted");
        auto frame = std::make_shared<client::Frame>(
            camera.capture([this](const client::CaptureProgress &p) { exposureLeftMs_ = p.exposureLeftMs; }));
        queue_.post([this, job, frame] { finishExposure(job, *frame); });
    } catch (const client::Error &e) {
        if (e.kind() == client::ErrorKind::Cancelled || stopRequested_) {
            queue_.post([this, job] { endCancelledExposure(job); });
            return;
        }
        std::string reason = e.what();
        if (cameraLeftTheBus(e)) reason += "; " + reconnect(camera);
        queue_.post([this, job, reason] { failExposure(job, reason); });
    }
}

void KorveluxCcd::finishExposure(unsigned job, const client::Frame &frame) {
    if (job != job_) return;
    endJob();
    InExposure = false;
    if (abortRequested_) return; // arrived just as the client aborted it: the client no longer waits for it
    const client::FrameGeometry &geometry = frame.geometry();
    // Frame and binning changes are refused while an exposure runs, so the chip describes this frame; a frame
    // that does not match it would be written as the wrong image.
    const auto width = static_cast<unsigned>(PrimaryCCD.getSubW() / PrimaryCCD.getBinX());
    const auto height = static_cast<unsigned>(PrimaryCCD.getSubH() / PrimaryCCD.getBinY());
    if (geometry.width != width || geometry.height != height ||
        frame.mosaic().size() > static_cast<std::size_t>(PrimaryCCD.getFrameBufferSize())) {
        failExposure(job, "the frame does not match the frame settings");
        return;
    }
    {
        std::lock_guard lock(ccdBufferLock);
        std::memcpy(PrimaryCCD.getFrameBuffer(), frame.mosaic().data(), frame.mosaic().size());
        frameDetails_ = {frame.gainPercent(), frame.startUtc()};
    }
    showPattern(geometry.pattern);
    PrimaryCCD.setExposureLeft(0);
    ExposureComplete(&PrimaryCCD);
}

void KorveluxCcd::failExposure(unsigned job, const std::string &reason) {
    if (job != job_) return;
    endJob();
    InExposure = false;
    LOGF_ERROR("Exposure failed: %s", reason.c_str());
    auto exposure = getNumber("CCD_EXPOSURE");
    exposure.setState(IPS_ALERT);
    exposure.apply("%s", reason.c_str());
}

void KorveluxCcd::endCancelledExposure(unsigned job) {
    if (job != job_) return;
    endJob();
    InExposure = false;
}

bool KorveluxCcd::AbortExposure() {
    if (!InExposure) return true;
    abortRequested_ = true;
    if (camera_) camera_->cancel();
    return true;
}

void KorveluxCcd::showProgress() {
    if (!InExposure) return;
    // cancel() does nothing before the capture begins: an abort is repeated until the worker has seen it.
    if (abortRequested_ && camera_) camera_->cancel();
    // Camera time: the simulated camera counts down as fast as it runs.
    const double left = std::round(exposureLeftMs_.load()) / 1000.0;
    if (left == shownLeftSeconds_) return;
    shownLeftSeconds_ = left;
    PrimaryCCD.setExposureLeft(left);
}

bool KorveluxCcd::canChangeGeometry() {
    if (!workerBusy() && !Streamer->isBusy()) return true;
    LOG_ERROR("The frame and binning cannot change while an exposure or the video stream runs.");
    return false;
}

bool KorveluxCcd::UpdateCCDFrame(int x, int y, int w, int h) {
    client::Window window{static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<unsigned>(w),
                          static_cast<unsigned>(h)};
    const bool allowed = canChangeGeometry();
    const auto problem =
        allowed ? client::problemWith(settingsOf({window, request_.binning}, 0)) : std::optional<std::string>{};
    if (!allowed || problem || x < 0 || y < 0 || w <= 0 || h <= 0) {
        if (problem) LOGF_ERROR("%s", problem->c_str());
        // The property shows the frame still in use.
        const client::Window &old = request_.window;
        PrimaryCCD.setFrame(old.x, old.y, old.width, old.height);
        return false;
    }
    request_.window = window;
    INDI::CCD::UpdateCCDFrame(x, y, w, h);
    describeStream();
    showPattern(client::geometryOf(window, request_.binning).pattern);
    return true;
}

bool KorveluxCcd::UpdateCCDBin(int hor, int ver) {
    if (hor != ver || (hor != 1 && hor != 2)) {
        LOGF_ERROR("Binning %dx%d is not offered: the camera bins 1x1 or 2x2.", hor, ver);
        return false;
    }
    if (!canChangeGeometry()) return false;
    request_.binning = static_cast<unsigned>(hor);
    INDI::CCD::UpdateCCDBin(hor, ver);
    describeStream();
    showPattern(client::geometryOf(request_.window, request_.binning).pattern);
    return true;
}

} // namespace korvelux::indi

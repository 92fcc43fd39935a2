// ccd_exposure.cpp: one exposure: started on the event loop, taken by the camera session, delivered back as FITS.
#include "korvelux_ccd.h"

#include "korvelux/client/checked_number.h"

#include <cmath>
#include <cstring>

namespace korvelux::indi {

bool KorveluxCcd::StartExposure(float duration) {
    if (!camera_) return false;
    if (Streamer->isBusy()) {
        LOG_ERROR("Cannot take an exposure while the video stream runs.");
        return false;
    }
    if (InExposure) {
        LOG_ERROR("An exposure is already under way.");
        return false;
    }
    const client::CheckedNumber ms = client::exposureMsOfSeconds(duration);
    if (!ms.value) {
        LOGF_ERROR("Cannot expose: %s.", ms.problem.c_str());
        return false;
    }
    const client::Settings settings = settingsOf(request_, *ms.value);
    if (isSimulation()) applyTimeScale();
    const unsigned job = ++job_;
    try {
        // Events come on the session's worker; the event loop alone acts on them.
        exposure_ = camera_->startExposure(settings, [this, job](const client::ExposureEvent &event) {
            queue_.post([this, job, event] { onExposureEvent(job, event); });
        });
    } catch (const client::Error &e) {
        LOGF_ERROR("Cannot expose: %s", e.what());
        return false;
    }
    PrimaryCCD.setExposureDuration(*ms.value / 1000.0);
    exposureLeftMs_ = *ms.value;
    shownLeftSeconds_ = -1;
    InExposure = true;
    progressTimer_.start();
    return true;
}

void KorveluxCcd::onExposureEvent(unsigned job, const client::ExposureEvent &event) {
    if (job != job_ || !InExposure) return; // ended already: aborted, failed or disconnected
    exposureLeftMs_ = event.status.exposureLeftMs;
    if (event.status.state == client::ExposureState::Done) {
        endExposure();
        finishExposure(*event.frame);
    } else if (event.status.state == client::ExposureState::Failed) {
        endExposure();
        // A cancel is ours: an abort or a disconnect, which ended the exposure already.
        if (event.status.failure->kind() != client::ErrorKind::Cancelled) failExposure(event.status.failure->what());
    }
}

void KorveluxCcd::endExposure() {
    ++job_;
    InExposure = false;
    progressTimer_.stop();
}

void KorveluxCcd::finishExposure(const client::Frame &frame) {
    const client::FrameGeometry &geometry = frame.geometry();
    // Frame and binning changes are refused while an exposure runs, so the chip describes this frame; a frame
    // that does not match it would be written as the wrong image.
    const auto width = static_cast<unsigned>(PrimaryCCD.getSubW() / PrimaryCCD.getBinX());
    const auto height = static_cast<unsigned>(PrimaryCCD.getSubH() / PrimaryCCD.getBinY());
    if (geometry.width != width || geometry.height != height ||
        frame.mosaic().size() > static_cast<std::size_t>(PrimaryCCD.getFrameBufferSize())) {
        failExposure("the frame does not match the frame settings");
        return;
    }
    {
        std::lock_guard lock(ccdBufferLock);
        std::memcpy(PrimaryCCD.getFrameBuffer(), frame.mosaic().data(), frame.mosaic().size());
        frameFacts_ = frame.facts();
        framePattern_ = geometry.pattern;
    }
    showPattern(geometry.pattern);
    PrimaryCCD.setExposureLeft(0);
    ExposureComplete(&PrimaryCCD);
}

void KorveluxCcd::failExposure(const std::string &reason) {
    LOGF_ERROR("Exposure failed: %s", reason.c_str());
    auto exposure = getNumber("CCD_EXPOSURE");
    exposure.setState(IPS_ALERT);
    exposure.apply("%s", reason.c_str());
}

bool KorveluxCcd::AbortExposure() {
    if (!InExposure) return true;
    if (camera_) camera_->cancel(exposure_);
    endExposure();
    LOG_INFO("Exposure aborted.");
    return true;
}

void KorveluxCcd::showProgress() {
    if (!InExposure) return;
    // Camera time: the simulated camera counts down as fast as it runs.
    const double left = std::round(exposureLeftMs_) / 1000.0;
    if (left == shownLeftSeconds_) return;
    shownLeftSeconds_ = left;
    PrimaryCCD.setExposureLeft(left);
}

bool KorveluxCcd::canChangeGeometry() {
    if (!InExposure && !Streamer->isBusy()) return true;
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

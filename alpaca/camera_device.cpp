// camera_device.cpp: the camera's state machine; exposures run on their own thread so that answers never wait.
#include "camera_device.h"

#include "errors.h"

#include "korvelux/client/checked_number.h"
#include "korvelux/client/error.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace korvelux::alpaca {

namespace {

// A whole number the camera takes, checked as every front end checks it; InvalidValue saying why otherwise.
int checkedWhole(std::string_view what, int value, unsigned min, unsigned max) {
    // The range is unsigned while the value keeps its sign, so a negative number reaches the check
    // as it was given.
    const client::CheckedNumber checked = client::wholeNumber(what, value, min, max);
    // Thrown before the setters assign, so a refused value leaves the stored one as it was.
    if (!checked.value) throw DeviceError(ErrorCode::InvalidValue, checked.problem);
    return static_cast<int>(*checked.value);
}

// The highest value an int holds, so a number that passes the check converts back to int without
// loss.
constexpr auto LARGEST = static_cast<unsigned>(std::numeric_limits<int>::max());

// How long the session waits for a camera that left the bus before the exposure fails; the next one tries again.
constexpr std::chrono::seconds RECONNECT_WAIT{20};

// Signed copies of the sensor size, so the subframe arithmetic below does not mix signed and
// unsigned numbers.
constexpr int SENSOR_WIDTH = static_cast<int>(client::SENSOR_WIDTH);
constexpr int SENSOR_HEIGHT = static_cast<int>(client::SENSOR_HEIGHT);

// Offsets of the red site within the first 2 x 2 cell.
std::pair<int, int> offsetsFromRggb(client::CfaPattern pattern) {
    const client::CfaParities first = client::sensorParitiesOf(pattern);
    // The row parity is the y offset as it stands, while the column parity is flipped: parities of
    // column 0 and row 0 give the offsets (1, 0), and column 1 and row 0 give (0, 0).
    return {static_cast<int>((1 + first.column) % 2), static_cast<int>(first.row)};
}

} // namespace

// The opener is only stored here; no camera is opened before connect().
CameraDevice::CameraDevice(Opener opener, client::GuideMapping mapping)
    : opener_(std::move(opener)), mapping_(mapping) {
    // Replaces the member's initial value. connect() does not set the gain, so a client's gain
    // outlasts a disconnect, unlike the subframe.
    gain_ = static_cast<int>(client::DEFAULT_GAIN_PERCENT);
}

CameraDevice::~CameraDevice() {
    std::lock_guard lifecycle(lifecycle_);
    std::shared_ptr<client::Camera> camera;
    {
        std::lock_guard lock(mutex_);
        // From here on onExposureEvent() drops whatever the closing session still reports.
        ++generation_;
        camera = std::move(camera_);
    }
    // Closed outside the state lock: the session's events take that lock, and closing waits for its worker.
    camera.reset();
}

// Takes no lock itself: callers already hold mutex_, which cannot be locked twice by one thread.
// checkConnected() is the form for callers without the lock.
void CameraDevice::requireConnected() const {
    if (!camera_) throw DeviceError(ErrorCode::NotConnected, "the camera is not connected");
}

// Two clients connecting at once are serialised by lifecycle_: the second waits for the first to
// finish opening, then finds camera_ set and returns.
void CameraDevice::connect() {
    std::lock_guard lifecycle(lifecycle_);
    {
        std::lock_guard lock(mutex_);
        if (camera_) return;
    }
    std::shared_ptr<client::Camera> camera;
    try {
        camera = opener_();
    } catch (const client::Error &e) {
        // Nothing has been stored yet, so a failed opening leaves the device disconnected and a
        // later connect() starts afresh.
        throw DeviceError(ErrorCode::CameraFailure, e.what());
    }
    // A camera that leaves the bus is opened again by the session, as a user would plug it in again; the failed
    // exposure says what happened, and the next one may be taken.
    client::ReconnectPolicy policy;
    policy.enabled = true;
    policy.wait = RECONNECT_WAIT;
    policy.replugSimulatedCamera = camera->library()->simulator() != nullptr;
    // Captures nothing and takes no lock, so it can run on whichever thread the session reports
    // from. Steps other than these three are passed over in silence.
    policy.report = [](const client::ReconnectEvent &e) {
        if (e.step == client::ReconnectStep::Started)
            std::fprintf(stderr, "korvelux-alpaca: the camera left (%s); reconnecting\n", e.message.c_str());
        else if (e.step == client::ReconnectStep::Back)
            std::fprintf(stderr, "korvelux-alpaca: the camera is back\n");
        else if (e.step == client::ReconnectStep::GaveUp)
            std::fprintf(stderr, "korvelux-alpaca: %s\n", e.message.c_str());
    };
    camera->setReconnectPolicy(std::move(policy));
    // The camera is published only once its policy is set, and together with the cleared state, so
    // no answer pairs the new camera with the old connection's image or failure.
    std::lock_guard lock(mutex_);
    camera_ = std::move(camera);
    ++generation_;
    // Binning 1 from the corner (0, 0) over the full width and height.
    subframe_ = Subframe{1, 0, 0, SENSOR_WIDTH, SENSOR_HEIGHT};
    state_ = CameraState::Idle;
    busy_ = false;
    failure_.clear();
    image_.reset();
    haveLastExposure_ = false;
}

// Safe to repeat in effect: with no camera there is nothing to close, and the state simply stays
// idle. The image and failure text are left behind, but their readers check the connection first
// and connect() clears them.
void CameraDevice::disconnect() {
    std::lock_guard lifecycle(lifecycle_);
    std::shared_ptr<client::Camera> camera;
    {
        std::lock_guard lock(mutex_);
        // Raised in the same locked step that takes the camera away, so an event arriving later
        // cannot bring back a busy or failed state.
        ++generation_;
        camera = std::move(camera_);
        camera_.reset();
        state_ = CameraState::Idle;
        // Cleared here because the event that would normally clear it now belongs to an earlier
        // generation and is dropped.
        busy_ = false;
    }
    // Closed here, outside the state lock, so answers go on while the exposure ends and the camera closes.
    camera.reset();
}

void CameraDevice::checkConnected() const {
    std::lock_guard lock(mutex_);
    requireConnected();
}

// Answers false when there is no camera, where the other getters throw NotConnected.
bool CameraDevice::connected() const {
    std::lock_guard lock(mutex_);
    return camera_ != nullptr;
}

int CameraDevice::bin() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    return subframe_.bin;
}

// Start and size are kept as they are, not rescaled. With the whole sensor selected at binning 1,
// a change to 2 makes startExposure() refuse the subframe until NumX and NumY are at most half as
// large.
void CameraDevice::setBin(int bin) {
    std::lock_guard lock(mutex_);
    requireConnected();
    // The camera bins both axes alike, so either axis sets both.
    subframe_.bin = checkedWhole("the binning", bin, 1, CameraLimits::MAX_BIN);
}

// This getter and the three after it give back what was last set, which need not fit the sensor
// yet.
int CameraDevice::startX() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    return subframe_.startX;
}

int CameraDevice::startY() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    return subframe_.startY;
}

int CameraDevice::numX() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    return subframe_.numX;
}

int CameraDevice::numY() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    return subframe_.numY;
}

void CameraDevice::setStartX(int value) {
    std::lock_guard lock(mutex_);
    requireConnected();
    // A window beyond the sensor is refused by StartExposure, once binning and size are known together.
    subframe_.startX = checkedWhole("StartX", value, 0, LARGEST);
}

void CameraDevice::setStartY(int value) {
    std::lock_guard lock(mutex_);
    requireConnected();
    subframe_.startY = checkedWhole("StartY", value, 0, LARGEST);
}

// The least size is 1, where a start may be 0: a window without pixels is refused at once.
void CameraDevice::setNumX(int value) {
    std::lock_guard lock(mutex_);
    requireConnected();
    subframe_.numX = checkedWhole("NumX", value, 1, LARGEST);
}

void CameraDevice::setNumY(int value) {
    std::lock_guard lock(mutex_);
    requireConnected();
    subframe_.numY = checkedWhole("NumY", value, 1, LARGEST);
}

int CameraDevice::gain() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    return gain_;
}

// startExposure() copies the gain into its settings, so a change during an exposure counts from
// the next one.
void CameraDevice::setGain(int value) {
    std::lock_guard lock(mutex_);
    requireConnected();
    gain_ = checkedWhole("the gain", value, CameraLimits::GAIN_MIN, CameraLimits::GAIN_MAX);
}

// Turns binned pixels into sensor pixels by multiplying all four by the binning: start 100,50 and
// size 320 x 240 at binning 2 become start 200,100 and size 640 x 480.
client::Window CameraDevice::sensorWindow(const Subframe &s) const {
    return client::Window{static_cast<unsigned>(s.startX * s.bin), static_cast<unsigned>(s.startY * s.bin),
                          static_cast<unsigned>(s.numX * s.bin), static_cast<unsigned>(s.numY * s.bin)};
}

int CameraDevice::bayerOffsetX() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    // Worked out afresh from the subframe as now set, so the answer follows a change of start or
    // binning at once and need not describe the last image taken.
    const auto geometry = client::geometryOf(sensorWindow(subframe_), static_cast<unsigned>(subframe_.bin));
    return offsetsFromRggb(geometry.pattern).first;
}

int CameraDevice::bayerOffsetY() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    const auto geometry = client::geometryOf(sensorWindow(subframe_), static_cast<unsigned>(subframe_.bin));
    return offsetsFromRggb(geometry.pattern).second;
}

// Returns as soon as the session has taken the exposure; its end arrives through
// onExposureEvent(). Holding lifecycle_ throughout keeps connect, disconnect and abort from
// changing the camera between the checks and the start.
void CameraDevice::startExposure(double seconds, bool /*light*/) {
    // Without a shutter a dark frame is taken like a light frame: the client covers the telescope.
    std::lock_guard lifecycle(lifecycle_);
    client::Settings settings;
    std::shared_ptr<client::Camera> camera;
    unsigned generation = 0;
    {
        std::lock_guard lock(mutex_);
        requireConnected();
        // Tested before the arguments, so a bad duration sent during an exposure is answered with
        // InvalidOperation, not InvalidValue.
        if (busy_) throw DeviceError(ErrorCode::InvalidOperation, "an exposure is already in progress");
        const client::CheckedNumber ms = client::exposureMsOfSeconds(seconds);
        if (!ms.value) throw DeviceError(ErrorCode::InvalidValue, ms.problem);
        const Subframe &s = subframe_;
        // Whole division drops the pixels that do not fill a bin: a width of 1001 at binning 2
        // would leave 500 binned pixels.
        const int binnedWidth = SENSOR_WIDTH / s.bin;
        const int binnedHeight = SENSOR_HEIGHT / s.bin;
        // In 64 bits: each member may be set up to INT_MAX, and their sum must not wrap.
        if (std::int64_t{s.startX} + s.numX > binnedWidth || std::int64_t{s.startY} + s.numY > binnedHeight)
            throw DeviceError(ErrorCode::InvalidValue,
                              "the subframe " + std::to_string(s.startX) + "," + std::to_string(s.startY) + " " +
                                  std::to_string(s.numX) + " x " + std::to_string(s.numY) +
                                  " does not fit the sensor's " + std::to_string(binnedWidth) + " x " +
                                  std::to_string(binnedHeight) + " pixels at binning " + std::to_string(s.bin));
        // After the check above, start plus size times the binning is at most the sensor's size on
        // each axis, so the window lies within it.
        settings.window = sensorWindow(s);
        settings.binning = static_cast<unsigned>(s.bin);
        settings.exposureMs = *ms.value;
        const auto g = static_cast<unsigned>(gain_);
        // One gain for all three entries; clients set a single figure.
        settings.gainPercent = {g, g, g};
        if (const auto problem = client::problemWith(settings)) throw DeviceError(ErrorCode::InvalidValue, *problem);
        // A reference of its own keeps the camera alive after mutex_ is released.
        camera = camera_;
        // Marked before the session may report the end, which an instant exposure can do at once.
        generation = generation_;
        busy_ = true;
        state_ = CameraState::Exposing;
        // The old image goes now, so imageReady() answers false throughout the new exposure. A
        // thread still serving that image holds its own reference and is not disturbed.
        image_.reset();
        failure_.clear();
        requestedMs_ = settings.exposureMs;
        exposureLeftMs_ = settings.exposureMs;
    }
    try {
        // Called without mutex_, because onExposureEvent() takes it and may run before this call
        // returns. The generation is captured by value, so the event carries the connection it was
        // started under.
        camera->startExposure(
            settings, [this, generation](const client::ExposureEvent &event) { onExposureEvent(generation, event); });
    } catch (const client::Error &e) {
        {
            // Undoes the marks made above, or each later exposure would be refused as busy. The
            // dropped image does not come back.
            std::lock_guard lock(mutex_);
            busy_ = false;
            state_ = CameraState::Idle;
        }
        // Busy and InvalidSetting are the client's to mend and get codes of their own; other kinds
        // count as a camera failure.
        if (e.kind() == client::ErrorKind::Busy)
            throw DeviceError(ErrorCode::InvalidOperation, "an exposure is already in progress");
        if (e.kind() == client::ErrorKind::InvalidSetting) throw DeviceError(ErrorCode::InvalidValue, e.what());
        throw DeviceError(ErrorCode::CameraFailure, e.what());
    }
}

void CameraDevice::onExposureEvent(unsigned generation, const client::ExposureEvent &event) {
    // The image is copied before the state lock is taken, so answers never wait for it.
    std::shared_ptr<LastImage> image;
    if (event.frame) {
        image = std::make_shared<LastImage>();
        image->width = event.frame->width();
        image->height = event.frame->height();
        const auto mosaic = event.frame->mosaic();
        image->pixels.assign(mosaic.begin(), mosaic.end());
    }
    std::lock_guard lock(mutex_);
    // An event from an earlier connection changes nothing, and its image copy is simply released.
    // Exposures within one connection share the same generation.
    if (generation != generation_) return;
    const client::ExposureStatus &status = event.status;
    exposureLeftMs_ = status.exposureLeftMs;
    switch (status.state) {
    // These two bring only the remaining time; startExposure() has already set the Exposing state.
    case client::ExposureState::Idle:
    case client::ExposureState::Exposing:
        break;
    case client::ExposureState::Reading:
        state_ = CameraState::Reading;
        break;
    case client::ExposureState::Done:
        // Image, duration, start time and the end of busy_ change under one lock, so a client that
        // sees the image ready also gets the figures that belong to it. This case relies on the
        // event carrying a frame.
        image_ = std::move(image);
        haveLastExposure_ = true;
        // Milliseconds to seconds, taken from the frame and not from the request: 2500 becomes
        // 2.5.
        lastDurationS_ = event.frame->exposureMs() / 1000.0;
        lastStart_ = event.frame->startUtc();
        exposureLeftMs_ = 0;
        state_ = CameraState::Idle;
        busy_ = false;
        break;
    case client::ExposureState::Failed:
        busy_ = false;
        // A cancelled exposure is not a fault: the state returns to Idle and image() then says
        // there is no image.
        if (status.failure->kind() == client::ErrorKind::Cancelled) {
            state_ = CameraState::Idle;
        } else {
            // Kept for image(), which passes the reason on to the client. The duration and start
            // time of the last good exposure stay available.
            failure_ = status.failure->what();
            std::fprintf(stderr, "korvelux-alpaca: exposure failed: %s\n", failure_.c_str());
            state_ = CameraState::Error;
        }
        break;
    }
}

void CameraDevice::endExposure() {
    std::shared_ptr<client::Camera> camera;
    {
        std::lock_guard lock(mutex_);
        // Only the pointer is taken under the lock: the worker needs mutex_ to deliver its last
        // event, so waiting with it held could block both threads.
        camera = camera_;
    }
    if (!camera) return;
    // Cancelled first, since waiting alone would sit out the rest of the exposure.
    camera->cancel();
    camera->waitIdle();
}

void CameraDevice::abortExposure() {
    std::lock_guard lifecycle(lifecycle_);
    {
        std::lock_guard lock(mutex_);
        requireConnected();
    }
    endExposure();
    std::lock_guard lock(mutex_);
    busy_ = false;
    // An exposure that failed by itself keeps its Error state, so its reason can still be read
    // through image() after an abort.
    if (state_ != CameraState::Error) state_ = CameraState::Idle;
}

CameraState CameraDevice::state() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    return state_;
}

bool CameraDevice::imageReady() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    return image_ != nullptr && !busy_;
}

int CameraDevice::percentCompleted() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    switch (state_) {
    case CameraState::Exposing: {
        // An exposure of zero length has no fraction to give, and dividing by it must be avoided.
        if (requestedMs_ == 0) return 0;
        // Progress reports outside the requested time are clamped, keeping the result between 0
        // and 100. With 2000 ms requested and 500 ms left, (2000 - 500) / 2000 gives 75.
        const double done = (requestedMs_ - std::clamp(exposureLeftMs_, 0.0, double(requestedMs_))) / requestedMs_;
        return static_cast<int>(done * 100.0);
    }
    case CameraState::Reading:
    case CameraState::Download:
        return 100;
    case CameraState::Idle:
        // Idle covers both a finished exposure and none, or a cancelled one; the image tells them
        // apart.
        return image_ ? 100 : 0;
    default:
        return 0;
    }
}

double CameraDevice::lastExposureDuration() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    if (!haveLastExposure_) throw DeviceError(ErrorCode::ValueNotSet, "no exposure has been taken yet");
    return lastDurationS_;
}

std::string CameraDevice::lastExposureStartTime() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    if (!haveLastExposure_) throw DeviceError(ErrorCode::ValueNotSet, "no exposure has been taken yet");
    return client::isoUtcMilliseconds(lastStart_);
}

std::shared_ptr<const LastImage> CameraDevice::image() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    // Tested before the missing image, because a failed exposure has no image either and the
    // client should hear the cause.
    if (state_ == CameraState::Error && !busy_)
        throw DeviceError(ErrorCode::CameraFailure, "the last exposure failed: " + failure_);
    if (!image_ || busy_) throw DeviceError(ErrorCode::InvalidOperation, "there is no image to download");
    return image_;
}

// Does not take lifecycle_, so a pulse need not wait for an abort or a connect in progress, and
// may be sent during an exposure.
void CameraDevice::pulseGuide(int direction, int durationMs) {
    std::shared_ptr<client::Camera> camera;
    {
        std::lock_guard lock(mutex_);
        requireConnected();
        camera = camera_;
    }
    if (direction < 0 || direction > 3)
        throw DeviceError(ErrorCode::InvalidValue,
                          "Direction must be 0 (north), 1 (south), 2 (east) or 3 (west), not " +
                              std::to_string(direction));
    checkedWhole("the pulse (in milliseconds)", durationMs, 0, client::Camera::MAX_PULSE_MS);
    try {
        // The cast relies on GuideDirection numbering its directions as Alpaca does, from 0 for
        // north to 3 for west.
        camera->pulse(static_cast<client::GuideDirection>(direction), static_cast<unsigned>(durationMs), mapping_);
    } catch (const client::Error &e) {
        throw DeviceError(ErrorCode::CameraFailure, e.what());
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs);
    std::lock_guard lock(mutex_);
    // The later end wins, so a short pulse does not hide a longer one: if one ends at 1000 ms and
    // another, sent at 300 ms, lasts 200 ms, guiding is reported until 1000 ms.
    pulseEnd_ = std::max(pulseEnd_, end);
}

bool CameraDevice::isPulseGuiding() const {
    std::lock_guard lock(mutex_);
    requireConnected();
    // Judged by the clock alone, without asking the camera; the steady clock is not moved by
    // changes to the system time.
    return std::chrono::steady_clock::now() < pulseEnd_;
}

} // namespace korvelux::alpaca

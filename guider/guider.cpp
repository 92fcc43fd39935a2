// guider.cpp: the guider's frame loop and state machine.
#include "guider.h"

#include "saved_images.h"
#include "star_agreement.h"

#include "korvelux/client/error.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvelux::guider {
namespace {

using nlohmann::json;

// Runs one worker thread that takes frames, measures the guide stars on each and, by the state,
// loops, calibrates or guides. Commands come from other threads; many set a goal or a pending
// request under mutex_ and leave the next frame to carry it out. The thread gives up the lock
// while a frame is exposed, so commands do not wait for an exposure. A guide request goes through
// star selection, calibration unless a kept one is usable, then guiding and settling. Listeners
// run with mutex_ held, so they must be brief and wait for no thread that is calling the guider.
const char *protocolName(client::GuideDirection d) {
    switch (d) {
    case client::GuideDirection::North:
        return "North";
    case client::GuideDirection::South:
        return "South";
    case client::GuideDirection::East:
        return "East";
    case client::GuideDirection::West:
        return "West";
    }
    return "";
}

constexpr unsigned SELECT_TRIES = 5; // frames a star is looked for before guide gives up
constexpr double MAX_TRAIL_PX = 1.0; // of pulse motion during a frame that is still measured
// Pixels a guide star's offset may stand from the other stars' median before it is taken for a wrong star: well
// beyond the centroid noise of a faint star (a few tenths of a pixel), well inside the 40 px between guide stars.
constexpr double APART_PX = 1.5;

} // namespace

const char *appStateName(AppState state) {
    switch (state) {
    case AppState::Stopped:
        return "Stopped";
    case AppState::Selected:
        return "Selected";
    case AppState::Calibrating:
        return "Calibrating";
    case AppState::Guiding:
        return "Guiding";
    case AppState::LostLock:
        return "LostLock";
    case AppState::Paused:
        return "Paused";
    case AppState::Looping:
        return "Looping";
    }
    return "Stopped";
}

// A dither seed of 0 takes one from random_device; another value starts the ditherer from the same
// seed in each run.
Guider::Guider(FrameSource &frames, GuideOutput &output, GuiderSettings settings)
    : frames_(frames), output_(output), settings_(std::move(settings)),
      ditherer_(settings_.ditherSeed ? settings_.ditherSeed : std::random_device{}()) {
    algorithms_.ra = settings_.ra;
    algorithms_.dec = settings_.dec;
    // Started last, because run uses the members at once, the algorithms' settings among them.
    thread_ = std::thread([this] { run(); });
}

Guider::~Guider() {
    {
        // Set under the lock, so the loop cannot test quit_, find it false and fall asleep just
        // after the notify. The loop may instead be inside frames_.next, which is why the
        // destructor also cancels the frames before it joins.
        std::lock_guard lock(mutex_);
        quit_ = true;
        goal_ = Goal::None;
    }
    wake_.notify_all();
    frames_.cancel();
    thread_.join();
    // After the join no more pulses can come from the loop, so this stop is the last word. An
    // exception leaving a destructor would end the program.
    try {
        output_.stop();
    } catch (const client::Error &) {
        // The camera is gone: no pulse runs on it.
    }
}

unsigned Guider::addListener(EventListener listener) {
    std::lock_guard lock(mutex_);
    listeners_.emplace_back(nextListener_, std::move(listener));
    // Ids count up and are not handed out again, so removing an old id does not remove a later
    // listener.
    return nextListener_++;
}

void Guider::removeListener(unsigned id) {
    // Events are sent under the lock: once it is held here, none is under way to this listener.
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const auto &entry) { return entry.first == id; });
}

void Guider::setLog(std::ostream *log) {
    std::lock_guard lock(mutex_);
    // The new GuideLog writes its heading at once. The old one is replaced under the lock, so no
    // line is on its way to the former stream once this returns; null turns logging off.
    log_ = log ? std::make_unique<GuideLog>(*log) : nullptr;
}

// The caller holds mutex_. Listeners run one after another on the caller's thread, so a slow one
// holds up the frame loop.
void Guider::emit(std::string name, json attributes) {
    const GuideEvent event{std::move(name), std::move(attributes)};
    for (const auto &[id, listener] : listeners_)
        listener(event);
}

void Guider::alert(const std::string &message, const char *type) {
    emit("Alert", {{"Msg", message}, {"Type", type}});
    if (log_) log_->info("ALERT: " + message);
}

void Guider::setState(AppState state) {
    // guideStep sets the state on each frame; without this test each of those calls would send an
    // event.
    if (state_ == state) return;
    state_ = state;
    // Not a protocol event of its own: clients follow the state from the events; this one lets a front end show it.
    emit("StateChanged", {{"State", appStateName(state)}});
}

// ---- the frame loop ----

void Guider::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        // A full pause sleeps here. A plain pause lets frames come, and frameArrived then tracks
        // the stars without correcting them.
        wake_.wait(lock, [&] { return quit_ || (goal_ != Goal::None && !fullPause_); });
        if (quit_) return;
        // Copied while the lock is held, since a command may change the settings during the
        // exposure. Such a change counts from the next frame.
        const GuideFrameSettings wanted = single_ ? *single_ : settings_.frames;
        lock.unlock();
        std::shared_ptr<const client::Frame> frame;
        std::string failure;
        try {
            frame = frames_.next(wanted);
        } catch (const client::Error &e) {
            failure = e.what();
        }
        lock.lock();
        if (quit_) return;
        // Handled here rather than in the catch, because alert and endCapture need the lock.
        // endCapture sets the goal to None, so the loop goes to sleep instead of asking a failed
        // camera again and again.
        if (!failure.empty()) {
            alert("the camera failed: " + failure, "error");
            endCapture("the camera failed");
            continue;
        }
        // The goal may have been dropped while the lock was free: a frame that ends after
        // stopCapture is thrown away here.
        if (!frame || goal_ == Goal::None) continue;
        // Comes before the pulse test below, so a single frame is delivered even if the star moved
        // during it.
        if (goal_ == Goal::Single) {
            singleFrameDone(frame);
            continue;
        }
        // A frame exposed while a pulse ran shows the star on its way. Guiding measures it all the same, with the
        // part of the pulses' moves its average did not see added back, so no frame is lost to a correction;
        // calibrating and looping, or after a pulse of unknown move, the next one is measured instead.
        // A long pulse trails the star, and a trail is measured at its brightest part: that frame is skipped too.
        const bool guiding = state_ == AppState::Guiding || state_ == AppState::LostLock;
        // Exposure and pulse lengths both go through realMs, so that the two are compared on the
        // same time scale.
        const PulseMotion::Ms exposed(frames_.realMs(frame->exposureMs()));
        // With a calibration pulse ending at 10.5 s, a frame begun at 10.2 s is skipped. In
        // guiding the same frame is used, unless the pulse's move is unknown or trails the star by
        // more than 1 pixel.
        if (frame->startUtc() < unknownPulsesEnd_ || (!guiding && frame->startUtc() < pulsesEnd_) ||
            (guiding && pulseMotion_.trail(frame->startUtc(), exposed) > MAX_TRAIL_PX))
            continue;
        // Set for each frame that is measured, to zero outside guiding, so that guideStep does not
        // add motion left over from an earlier frame.
        unseen_ = guiding ? pulseMotion_.unseen(frame->startUtc(), exposed) : Point{};
        frameArrived(frame);
    }
}

std::vector<GuideStar> Guider::selectIn(const MosaicView &image) const {
    if (!roi_) return selectGuideStars(image, settings_.search);
    // Rounding down to even keeps the cut on whole 2 x 2 mosaic cells, and the size is limited
    // after the corner so that nothing is read past the frame. On an image 1000 wide, a region at
    // x = 901, 200 wide, becomes x = 900 and w = min(200, 100) = 100.
    const unsigned x = std::min(roi_->x, image.width) & ~1u, y = std::min(roi_->y, image.height) & ~1u;
    const unsigned w = std::min(roi_->width, image.width - x) & ~1u, h = std::min(roi_->height, image.height - y) & ~1u;
    std::vector<std::uint8_t> part(std::size_t{w} * h);
    for (unsigned row = 0; row < h; ++row)
        std::copy_n(image.pixels.data() + std::size_t{y + row} * image.width + x, w,
                    part.data() + std::size_t{row} * w);
    auto stars = selectGuideStars({part, w, h}, settings_.search);
    // The cut's own coordinates become the frame's again: a star at (10, 20) in a cut at (900,
    // 400) stands at (910, 420).
    for (auto &s : stars)
        s.position = s.position + Point{double(x), double(y)};
    return stars;
}

void Guider::select(const MosaicView &image) {
    const auto stars = selectIn(image);
    if (stars.empty()) {
        // Four empty frames wait for another and the fifth gives up. findStar sets the count to
        // SELECT_TRIES beforehand, so that its one frame is decisive.
        if (++selectTries_ < SELECT_TRIES) return;
        selectPending_ = false;
        alert("no star found to guide on", "warning");
        // A guide request is answered by SettleDone, so giving up has to send one with status 1.
        // The goal stays as it was, and frames keep coming.
        if (guidePending_) {
            guidePending_ = false;
            pendingSettle_.reset();
            emit("SettleDone",
                 {{"Status", 1}, {"Error", "no guide star found"}, {"TotalFrames", 0}, {"DroppedFrames", 0}});
        }
        return;
    }
    selectPending_ = false;
    // Cleared only once new stars are in hand. Each star starts with its lock at its own position,
    // and the first in the list is the one whose position and lock are reported.
    stars_.clear();
    for (const GuideStar &s : stars)
        stars_.push_back({s.position, s.position, s.mass, true, s.snr, s.hfd});
    emit("StarSelected", {{"X", stars[0].position.x}, {"Y", stars[0].position.y}});
    emit("LockPositionSet", {{"X", stars[0].position.x}, {"Y", stars[0].position.y}});
    if (stars.size() > 1) {
        std::string text = "guiding on " + std::to_string(stars.size()) + " stars";
        if (log_) log_->info(text);
    }
}

// Works in three passes: find each star near its last position, drop those that disagree with the
// rest, then update the tracks. The second pass needs the offsets of the whole list, so it cannot
// be folded into the first.
bool Guider::track(const MosaicView &image) {
    std::vector<std::optional<GuideStar>> found;
    for (Tracked &t : stars_) {
        // Half the SNR asked of a new star is enough near a known position, so a star that dims a
        // little is not lost.
        const auto star = findStarNear(image, t.position, settings_.searchRadius, settings_.search.minSnr / 2);
        // A star taken back after it was lost must have most of its light again: under a cloud's edge a hot pixel
        // or a faint neighbour is what shines, not the guide star.
        const double ratio = t.found ? settings_.minMassRatio : std::max(0.5, settings_.minMassRatio);
        // With a ratio of 0.5 and a mean mass of 1000, masses from 500 to 2000 pass. A mean of 0
        // means no mass is known yet, as after an exact lock set with no star chosen, and then the
        // star found is taken whatever its mass.
        const bool ok = star && (t.mass <= 0 || (star->mass >= ratio * t.mass && star->mass <= t.mass / ratio));
        found.push_back(ok ? star : std::nullopt);
    }
    // The seeing and the mount move every star of the small field alike: a star whose offset stands apart from the
    // others' (a neighbour or a hot pixel taken for it, a centroid thrown by a cosmic ray) is left out of this
    // frame and looked for next where the others put it, so it pulls neither the mean nor its own track away.
    std::vector<std::optional<Point>> offsets;
    for (std::size_t i = 0; i < stars_.size(); ++i)
        offsets.push_back(found[i] ? std::optional(found[i]->position - stars_[i].lock) : std::nullopt);
    // Only while guiding, where the stars' mean is what is guided on; a calibration measures the first star's own
    // path (or, where it is not found, where the others put it).
    const bool guiding = state_ == AppState::Guiding || state_ == AppState::LostLock;
    const StarAgreement agreement = starAgreement(offsets, APART_PX);
    for (std::size_t i = 0; i < stars_.size() && guiding; ++i)
        if (agreement.apart[i]) {
            // With a lock at (100, 50) and a median of (0.4, -0.2), the star is looked for next at
            // (100.4, 49.8).
            found[i].reset();
            stars_[i].position = stars_[i].lock + agreement.median;
        }
    bool any = false;
    for (std::size_t i = 0; i < stars_.size(); ++i) {
        Tracked &t = stars_[i];
        const auto &star = found[i];
        t.found = star.has_value();
        // A star not found keeps its last position and mass, which the next frame's search and
        // mass test start from.
        if (!t.found) continue;
        t.position = star->position;
        // A slow mean follows haze or a change of altitude without giving way to one odd frame:
        // 1000 followed by 800 gives 980. The first mass measured is taken whole.
        t.mass = t.mass <= 0 ? star->mass : 0.9 * t.mass + 0.1 * star->mass;
        t.snr = star->snr;
        if (star->hfd > 0) t.hfd = star->hfd; // else the last one measured
        any = true;
    }
    return any;
}

Point Guider::primary() const {
    if (stars_.empty()) return {};
    const Tracked &first = stars_.front();
    if (first.found) return first.position;
    // Not found (gone past the window's edge, say, as a calibration leg can take it): where the stars still found
    // put it, since the mount and the seeing move the small field as one. Another star's own position in its place
    // would be a jump across the field, which a calibration would take for the mount's move.
    if (const auto offset = averageOffset()) return first.lock + *offset;
    return first.position;
}

// Each star is measured from its own lock, so one dropping out does not make the mean leap across
// the field, as a mean of positions would. Offsets of (1, 0) and (2, 0) give (1.5, 0); with no
// star found there is no value, which guideStep treats as a lost star.
std::optional<Point> Guider::averageOffset() const {
    Point sum;
    unsigned n = 0;
    for (const Tracked &t : stars_)
        if (t.found) sum = sum + (t.position - t.lock), ++n;
    if (n == 0) return std::nullopt;
    return sum * (1.0 / n);
}

void Guider::singleFrameDone(const std::shared_ptr<const client::Frame> &frame) {
    // Only the image for saveImage is replaced. lastFrame_ stays the last guide frame, since the
    // stars' positions do not fit the coordinates of a subframe.
    currentImage_ = frame;
    single_.reset();
    goal_ = Goal::None;
    // The stream has begun the next frame: it is not wanted.
    frames_.cancel();
    emit("SingleFrameComplete", {{"Success", true}});
}

void Guider::frameArrived(const std::shared_ptr<const client::Frame> &frame) {
    lastFrame_ = currentImage_ = frame;
    lastBinning_ = frame->geometry().binning;
    const MosaicView image{frame->mosaic(), frame->width(), frame->height()};
    bool tracked = false;
    if (selectPending_) {
        select(image);
        // Stars chosen on this frame count as tracked on it, so calibration or guiding can begin
        // without waiting for another frame.
        tracked = !stars_.empty() && !selectPending_;
    } else if (!stars_.empty()) {
        tracked = track(image);
    }

    if (state_ == AppState::Looping || state_ == AppState::Selected || state_ == AppState::Stopped) {
        ++loopFrame_;
        // A star chosen before looping stopped may have gone from where it was: choose again.
        if (guidePending_ && !tracked && !selectPending_) {
            selectPending_ = true;
            selectTries_ = 0;
        }
        if (guidePending_ && tracked) {
            // A forced recalibration passes over the kept calibrations; otherwise the binning and
            // the declination decide whether one is usable. The flag is then cleared, so it forces
            // one run and not the next.
            calibration_ =
                calibratePending_ ? std::nullopt : calibrations_.usableFor(lastBinning_, settings_.declination);
            calibratePending_ = false;
            if (calibration_) {
                startGuiding();
            } else {
                calibrating_.emplace(settings_.calibration, lastBinning_, settings_.declination);
                setState(AppState::Calibrating);
                emit("StartCalibration", {{"Mount", "Mount"}});
                if (log_)
                    log_->calibrationBegins(settings_.frames.exposureMs, pixelScale(), lastBinning_,
                                            settings_.calibration.stepMs);
                // The first step is taken on this same frame, so the position just measured begins
                // the run.
                calibrateStep();
            }
            return;
        }
        // The frame on which calibration or guiding begins is not reported as looped: a client that follows the
        // state by the events (Ekos) takes looping after its guide request for a calibration that failed.
        emit("LoopingExposures", {{"Frame", loopFrame_}});
        return;
    }
    if (state_ == AppState::Calibrating) {
        // One frame with no star found ends the calibration, while guiding would wait in LostLock.
        // If just the first star is missing, primary() puts it where the others say and the run
        // goes on.
        if (!tracked) {
            const std::string reason = "the guide star was lost during calibration";
            emit("StarLost", {{"Frame", loopFrame_},
                              {"Time", 0.0},
                              {"StarMass", 0},
                              {"SNR", 0},
                              {"AvgDist", 0},
                              {"ErrorCode", 1},
                              {"Status", reason}});
            calibrating_.reset();
            emit("CalibrationFailed", {{"Reason", reason}});
            if (log_) log_->calibrationFailed(reason);
            setState(AppState::Selected);
            // Frames keep coming after the failure, so a client can choose a star or ask again
            // without restarting the loop.
            goal_ = Goal::Loop;
            if (guidePending_) {
                guidePending_ = false;
                pendingSettle_.reset();
                emit("SettleDone", {{"Status", 1}, {"Error", reason}, {"TotalFrames", 0}, {"DroppedFrames", 0}});
            }
            return;
        }
        calibrateStep();
        return;
    }
    // Paused matches none of the branches: the stars were tracked above, so their positions stay
    // current, and no pulse is sent.
    if (state_ == AppState::Guiding || state_ == AppState::LostLock) guideStep();
}

void Guider::sendPulse(client::GuideDirection direction, unsigned ms) {
    // With the output disabled nothing is sent or noted as motion, though the step event and the
    // log still carry the length chosen.
    if (ms == 0 || !outputEnabled_) return;
    try {
        output_.pulse(direction, ms);
        // Noted after pulse has returned, so a pulse that failed is not counted as a move of the
        // star.
        notePulse(direction, ms);
    } catch (const client::Error &e) {
        alert(std::string("guide pulse failed: ") + e.what(), "error");
    }
}

void Guider::notePulse(client::GuideDirection direction, unsigned ms) {
    const auto start = std::chrono::system_clock::now();
    const PulseMotion::Ms real(frames_.realMs(ms));
    const auto end = start + std::chrono::duration_cast<std::chrono::microseconds>(real);
    // The later end wins, because the axes' pulses can overlap: a Dec pulse of 200 ms sent after
    // an RA pulse of 800 ms must not shorten the wait.
    pulsesEnd_ = std::max(pulsesEnd_, end);
    const bool guiding = state_ == AppState::Guiding || state_ == AppState::LostLock;
    // Outside guiding, or without a calibration, the move is not worked out, so run refuses frames
    // begun before the pulse ends.
    if (!guiding || !calibration_) {
        unknownPulsesEnd_ = std::max(unknownPulsesEnd_, end);
        return;
    }
    const bool ra = direction == client::GuideDirection::West || direction == client::GuideDirection::East;
    // AxisOffset counts West and North as positive, so East and South pulses move the star by a
    // negative amount.
    const double sign =
        direction == client::GuideDirection::West || direction == client::GuideDirection::North ? 1 : -1;
    // The move is the rate times the length asked for, while the time it spans is the real one. At
    // 0.0075 pixels per ms, a 400 ms East pulse is -3 pixels along RA, which join turns into image
    // x and y.
    const AxisOffset along =
        ra ? AxisOffset{sign * calibration_->raRate * ms, 0} : AxisOffset{0, sign * calibration_->decRate * ms};
    pulseMotion_.add(ra, start, real, calibration_->join(along));
}

void Guider::calibrateStep() {
    const Point star = primary();
    // next is given where the star stands now and answers with the pulse to send. A length of 0
    // means the run is over, whether it succeeded or failed.
    const auto step = calibrating_->next(star);
    if (step.ms > 0) {
        const char *dir = CalibrationRun::phaseName(step.phase);
        emit("Calibrating", {{"Mount", "Mount"},
                             {"dir", dir},
                             {"dist", step.offset.length()},
                             {"dx", step.offset.x},
                             {"dy", step.offset.y},
                             {"pos", {star.x, star.y}},
                             {"step", step.number},
                             {"State", std::string(dir) + " step " + std::to_string(step.number)}});
        if (log_) log_->calibrationStep(dir, step.number, step.offset, star);
        sendPulse(step.direction, step.ms);
        return;
    }
    // Taken out of the member before the outcome is handled, since stopGuiding reads a filled
    // calibrating_ as a calibration still running. The local copy still gives the result, the
    // warning and the failure text.
    const auto run = std::move(*calibrating_);
    calibrating_.reset();
    if (run.phase() == CalibrationRun::Phase::Done && run.result()) {
        calibration_ = run.result();
        // Kept as well as used, so that a later guide request can find it through usableFor.
        calibrations_.keep(*calibration_);
        // The past moves were made under other axes and rates, so they say nothing under the new
        // calibration.
        algorithms_.reset();
        emit("CalibrationComplete", {{"Mount", "Mount"}});
        if (log_) log_->calibrationEnds(*calibration_);
        if (!run.warning().empty()) alert(run.warning(), "warning");
        if (guidePending_) {
            startGuiding();
        } else {
            setState(AppState::Looping);
        }
        return;
    }
    emit("CalibrationFailed", {{"Reason", run.failure()}});
    if (log_) log_->calibrationFailed(run.failure());
    alert("calibration failed: " + run.failure(), "error");
    setState(AppState::Looping);
    // The request must be withdrawn here: the state is Looping again, and with guidePending_ still
    // set the next tracked frame would start another calibration.
    if (guidePending_) {
        guidePending_ = false;
        pendingSettle_.reset();
        emit("SettleDone", {{"Status", 1}, {"Error", run.failure()}, {"TotalFrames", 0}, {"DroppedFrames", 0}});
    }
}

void Guider::startGuiding() {
    // Each lock is put where its star stands now, not where it was when chosen, as calibration
    // pulses may have moved it. Guiding so begins with an offset of zero.
    for (Tracked &t : stars_)
        t.lock = t.position;
    guidePending_ = false;
    guideFrame_ = 0;
    // The lock shift's clock starts here too, so that time before guiding is not applied as one
    // jump.
    guideStart_ = lockShiftAt_ = now();
    avgDistance_ = 0;
    algorithms_.reset();
    setState(AppState::Guiding);
    goal_ = Goal::Guide;
    emit("StartGuiding");
    emit("LockPositionSet", {{"X", stars_.front().lock.x}, {"Y", stars_.front().lock.y}});
    if (log_)
        log_->guidingBegins(settings_.frames.exposureMs, pixelScale(), lastBinning_, algorithms_, stars_.front().lock);
    // The settle time starts only now. Had it started with the request, calibrating could have
    // used up its timeout.
    if (pendingSettle_) {
        settle_.emplace(*pendingSettle_, now());
        pendingSettle_.reset();
        emit("SettleBegin");
    }
}

void Guider::guideStep() {
    ++guideFrame_;
    const double t = now() - guideStart_;
    // Done before the offsets are taken, so that the error is measured from where the lock should
    // be at this frame.
    shiftLock();
    // Where the star stands once the pulses sent have run out.
    auto offset = averageOffset();
    // If the star is measured at +2.0 and a pulse has -0.5 still to show, the error is 1.5.
    // Without this the next correction would repeat part of the last one.
    if (offset) offset = *offset + unseen_;
    // The mass, SNR and HFD reported are those of the first star found; the offset is the mean of
    // the stars found.
    const Tracked *first = nullptr;
    for (const Tracked &s : stars_)
        if (s.found) {
            first = &s;
            break;
        }
    if (!offset) {
        // No pulse is sent and the algorithms are not called, so their history stays as it was.
        // The first frame with a star found sets the state back to Guiding.
        setState(AppState::LostLock);
        emit("StarLost", {{"Frame", guideFrame_},
                          {"Time", t},
                          {"StarMass", 0},
                          {"SNR", 0},
                          {"AvgDist", avgDistance_},
                          {"ErrorCode", 1},
                          {"Status", "the guide star was lost"}});
        if (log_) log_->droppedFrame(guideFrame_, t, 0, 0, "the guide star was lost");
        settleStep(std::nullopt);
        return;
    }
    setState(AppState::Guiding);
    const double distance = offset->length();
    // Three tenths of the new distance enter the mean: 1.0 followed by 2.0 gives 1.3. The first
    // frame sets it outright, as a start from 0 would make it too small.
    avgDistance_ = guideFrame_ == 1 ? distance : 0.7 * avgDistance_ + 0.3 * distance;
    const AxisOffset axes = calibration_->split(*offset);
    const Correction c = algorithms_.correct(axes, *calibration_, t);
    sendPulse(c.ra.direction, c.ra.ms);
    sendPulse(c.dec.direction, c.dec.ms);
    const double scale = pixelScale();
    json step = {{"Frame", guideFrame_},
                 {"Time", t},
                 {"Mount", "Mount"},
                 {"dx", offset->x},
                 {"dy", offset->y},
                 {"RADistanceRaw", c.ra.rawDistance},
                 {"DECDistanceRaw", c.dec.rawDistance},
                 {"RADistanceGuide", c.ra.guideDistance},
                 {"DECDistanceGuide", c.dec.guideDistance},
                 {"RADuration", c.ra.ms},
                 {"RADirection", protocolName(c.ra.direction)},
                 {"DECDuration", c.dec.ms},
                 {"DECDirection", protocolName(c.dec.direction)},
                 {"StarMass", first ? first->mass : 0},
                 {"SNR", first ? first->snr : 0},
                 {"HFD", first ? first->hfd : 0},
                 {"AvgDist", avgDistance_},
                 {"ErrorCode", 0}};
    if (c.ra.limited) step["RALimited"] = true;
    if (c.dec.limited) step["DecLimited"] = true;
    // Without a known image scale the arc-second fields are left out rather than sent as 0.
    if (scale > 0) {
        step["RAArcsec"] = c.ra.rawDistance * scale;
        step["DECArcsec"] = c.dec.rawDistance * scale;
    }
    emit("GuideStep", std::move(step));
    if (log_) log_->guideStep(guideFrame_, t, *offset, c, first ? first->mass : 0, first ? first->snr : 0);
    // Called after the step is reported, so that SettleDone follows the step that brought it
    // about.
    settleStep(distance);
}

void Guider::settleStep(std::optional<double> distance) {
    if (!settle_) return;
    const auto outcome = settle_->update(now(), distance);
    // Sent before the outcome is handled, because endSettling clears the settle_ this event reads
    // from.
    emit("Settling", {{"Distance", distance.value_or(0.0)},
                      {"Time", settle_->inRangeFor()},
                      {"SettleTime", settle_->settings().time},
                      {"StarLocked", distance.has_value()}});
    if (outcome == Settling::Outcome::Settled) endSettling(0, "");
    if (outcome == Settling::Outcome::TimedOut) endSettling(1, "timed out waiting for the guider to settle");
}

void Guider::endSettling(int status, const std::string &error) {
    // The counts are read before settle_ is cleared; with no settle running both are 0.
    json done = {{"Status", status},
                 {"TotalFrames", settle_ ? settle_->frames() : 0u},
                 {"DroppedFrames", settle_ ? settle_->dropped() : 0u}};
    if (status != 0) done["Error"] = error;
    settle_.reset();
    emit("SettleDone", std::move(done));
}

// Ends whatever runs and answers a waiting guide request, but leaves goal_ and state_ to the
// caller, who holds mutex_.
void Guider::stopGuiding(bool event) {
    // Paused hides what was running, so beforePause_ tells a paused guiding run from a paused
    // calibration or loop.
    const bool wasGuiding = state_ == AppState::Guiding || state_ == AppState::LostLock ||
                            (state_ == AppState::Paused && beforePause_ != AppState::Calibrating &&
                             beforePause_ != AppState::Looping && beforePause_ != AppState::Selected);
    if (calibrating_) {
        calibrating_.reset();
        emit("CalibrationFailed", {{"Reason", "calibration stopped"}});
    }
    if (settle_ || guidePending_) {
        guidePending_ = false;
        pendingSettle_.reset();
        // A request still waiting for its star or calibration has no settle running yet; one is
        // made here so that it ends in the same way.
        if (!settle_) settle_.emplace(SettleSettings{}, now());
        endSettling(1, "guiding stopped");
    }
    // A full pause left set would keep run asleep after the next loop or guide command.
    paused_ = fullPause_ = false;
    // The stop below cuts pulses short, so the moves predicted for them no longer hold.
    pulseMotion_.clear();
    try {
        output_.stop();
    } catch (const client::Error &) {
        // No camera to stop.
    }
    if (wasGuiding && event) {
        emit("GuidingStopped");
        if (log_) log_->guidingEnds();
    }
}

void Guider::endCapture(const std::string &why) {
    // Comes first, because stopGuiding judges from state_ what was running, and the state is
    // changed at the end.
    stopGuiding(true);
    if (single_) {
        single_.reset();
        emit("SingleFrameComplete", {{"Success", false}, {"Error", why}});
    }
    // Read before the goal is cleared. A single frame is not a loop, so ending one sends no
    // LoopingExposuresStopped.
    const bool wasCapturing = goal_ == Goal::Loop || goal_ == Goal::Guide;
    goal_ = Goal::None;
    selectPending_ = false;
    if (wasCapturing) emit("LoopingExposuresStopped");
    // The stars are kept, so a later guide request can go on with them.
    setState(stars_.empty() ? AppState::Stopped : AppState::Selected);
}

// ---- commands ----

CommandResult Guider::loop() {
    std::lock_guard lock(mutex_);
    if (!connected_) return "equipment not connected";
    if (state_ == AppState::Guiding || state_ == AppState::LostLock || state_ == AppState::Calibrating ||
        state_ == AppState::Paused)
        stopGuiding(true);
    // The frame count starts over only from idle; going from guiding back to looping carries on
    // with it.
    if (goal_ == Goal::None) loopFrame_ = 0;
    goal_ = Goal::Loop;
    setState(AppState::Looping);
    wake_.notify_all();
    return std::nullopt;
}

CommandResult Guider::stopCapture() {
    {
        std::lock_guard lock(mutex_);
        endCapture("stopped");
    }
    wake_.notify_all();
    // The goal is None by now, so when the cancel ends the wait for a frame, the loop finds
    // nothing wanted and begins no further exposure.
    frames_.cancel();
    return std::nullopt;
}

CommandResult Guider::findStar(std::optional<client::Window> roi) {
    std::lock_guard lock(mutex_);
    if (!connected_) return "equipment not connected";
    if (!lastFrame_ || goal_ == Goal::None) return "no frame to find a star on: start looping first";
    if (state_ == AppState::Calibrating || state_ == AppState::Guiding || state_ == AppState::LostLock)
        return "cannot select a star while calibrating or guiding";
    // The region stays in force for later selections until findStar or guide sets another.
    roi_ = roi;
    const auto frame = lastFrame_;
    selectTries_ = SELECT_TRIES; // one frame only: the answer is given now
    select({frame->mosaic(), frame->width(), frame->height()});
    if (stars_.empty() || selectPending_) return "no star found";
    return std::nullopt;
}

CommandResult Guider::guide(const SettleSettings &settle, bool recalibrate, std::optional<client::Window> roi) {
    std::lock_guard lock(mutex_);
    if (!connected_) return "equipment not connected";
    if (settle_ || guidePending_) return "cannot guide while a guide or dither is settling";
    if (paused_) return "cannot guide while paused";
    // While already guiding, a request just starts a new settle; recalibrate and roi are not used.
    if (state_ == AppState::Guiding || state_ == AppState::LostLock) {
        settle_.emplace(settle, now());
        emit("SettleBegin");
        return std::nullopt;
    }
    pendingSettle_ = settle;
    guidePending_ = true;
    calibratePending_ = recalibrate;
    roi_ = roi;
    // A region asks for a new choice even when stars are already held.
    if (stars_.empty() || roi) {
        selectPending_ = true;
        selectTries_ = 0;
    }
    if (goal_ == Goal::None) loopFrame_ = 0;
    goal_ = Goal::Guide;
    // The Looping state lets frameArrived pick the request up on the next tracked frame. A
    // calibration under way is left to finish, and then starts guiding because guidePending_ is
    // set.
    if (state_ != AppState::Calibrating) setState(AppState::Looping);
    wake_.notify_all();
    return std::nullopt;
}

CommandResult Guider::dither(double pixels, bool raOnly, const SettleSettings &settle) {
    std::lock_guard lock(mutex_);
    if (state_ != AppState::Guiding && state_ != AppState::LostLock) return "cannot dither when not guiding";
    if (settle_) return "cannot dither while settling";
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(pixels >= 0 && pixels <= 100)) return "the dither amount must be 0 to 100 pixels";
    const Point shift = ditherer_.offset(pixels, raOnly, *calibration_);
    // The same shift goes to each lock, so the stars still agree with each other. A lock moved
    // from 100 to 103 with the star at 100 gives an offset of -3, which guiding then takes out.
    for (Tracked &t : stars_)
        t.lock = t.lock + shift;
    algorithms_.lockMoved(calibration_->split(shift));
    emit("GuidingDithered", {{"dx", shift.x}, {"dy", shift.y}});
    emit("LockPositionSet", {{"X", stars_.front().lock.x}, {"Y", stars_.front().lock.y}});
    if (log_) log_->info("DITHER by " + std::to_string(shift.x) + ", " + std::to_string(shift.y));
    settle_.emplace(settle, now());
    emit("SettleBegin");
    return std::nullopt;
}

CommandResult Guider::setPaused(bool paused, bool full) {
    {
        std::lock_guard lock(mutex_);
        // A second pause changes nothing; otherwise beforePause_ would be overwritten with Paused
        // and resuming would lead nowhere.
        if (paused && !paused_) {
            paused_ = true;
            fullPause_ = full;
            beforePause_ = state_;
            setState(AppState::Paused);
            // The pulses are ended here: a frame after the pause is taken as the star shows it.
            pulseMotion_.clear();
            try {
                output_.stop();
            } catch (const client::Error &) {
                // No camera: no pulse to stop.
            }
            emit("Paused");
            if (log_) log_->info("Guiding paused");
        } else if (!paused && paused_) {
            paused_ = fullPause_ = false;
            // Guiding takes up again with the locks and the algorithms' history it had before the
            // pause.
            setState(beforePause_);
            emit("Resumed");
            if (log_) log_->info("Guiding resumed");
        }
    }
    // Needed after a full pause, where the loop sleeps until it is told to look again.
    wake_.notify_all();
    return std::nullopt;
}

CommandResult Guider::setLockPosition(Point lock, bool exact) {
    std::lock_guard guard(mutex_);
    // A NaN here would spread through the lock into each later offset and correction.
    if (!std::isfinite(lock.x) || !std::isfinite(lock.y)) return "the lock position must be finite";
    if (!exact) {
        if (!lastFrame_) return "no frame to find a star on";
        const auto star = findStarNear({lastFrame_->mosaic(), lastFrame_->width(), lastFrame_->height()}, lock,
                                       settings_.searchRadius, settings_.search.minSnr / 2);
        if (!star) return "no star found near the position given";
        lock = star->position;
        // The list becomes this one star; the others chosen before are dropped.
        stars_ = {Tracked{lock, lock, star->mass, true, star->snr, star->hfd}};
    } else if (stars_.empty()) {
        // The mass is not known, and 0 tells track to accept the first star it finds near the
        // position.
        stars_ = {Tracked{lock, lock, 0, true, 0, 0}};
    } else {
        // All locks move by the same amount, so the first lands exactly on the position given and
        // the others keep their places relative to it.
        const Point shift = lock - stars_.front().lock;
        for (Tracked &t : stars_)
            t.lock = t.lock + shift;
    }
    emit("LockPositionSet", {{"X", lock.x}, {"Y", lock.y}});
    return std::nullopt;
}

CommandResult Guider::clearCalibration() {
    std::lock_guard lock(mutex_);
    calibration_.reset();
    // Both must go: a calibration left in the store would be taken up by the next guide request.
    calibrations_.clear();
    return std::nullopt;
}

CommandResult Guider::flipCalibration() {
    std::lock_guard lock(mutex_);
    if (!calibration_) return "not calibrated";
    // Half a turn reverses the direction that a West pulse is taken to move the star, and Dec is
    // left as it is. Two flips add a full turn, which is the same direction again.
    calibration_->raAngle += std::numbers::pi;
    calibrations_.keep(*calibration_);
    emit("CalibrationDataFlipped", {{"Mount", "Mount"}});
    return std::nullopt;
}

CommandResult Guider::guidePulse(client::GuideDirection direction, unsigned ms) {
    std::lock_guard lock(mutex_);
    if (state_ == AppState::Calibrating || state_ == AppState::Guiding || state_ == AppState::LostLock)
        return "cannot send a guide pulse while calibrating or guiding";
    if (ms == 0 || ms > 10000) return "the pulse must be 1 to 10000 ms";
    try {
        // Goes to the output directly and not through sendPulse, so a disabled guide output does
        // not hold it back and a failure is returned to the caller.
        output_.pulse(direction, ms);
        notePulse(direction, ms);
    } catch (const client::Error &e) {
        return std::string("guide pulse failed: ") + e.what();
    }
    return std::nullopt;
}

CommandResult Guider::setExposure(unsigned ms) {
    std::lock_guard lock(mutex_);
    if (ms == 0 || ms > client::MAX_EXPOSURE_MS) return "could not set exposure duration";
    settings_.frames.exposureMs = ms;
    return std::nullopt;
}

CommandResult Guider::setConnected(bool connected) {
    std::lock_guard lock(mutex_);
    if (!connected && goal_ != Goal::None) return "cannot disconnect the equipment while capturing";
    connected_ = connected;
    return std::nullopt;
}

CommandResult Guider::setDecGuideMode(DecMode mode) {
    std::lock_guard lock(mutex_);
    algorithms_.dec.mode = mode;
    emit("GuideParamChange", {{"Name", "Dec guide mode"}, {"Value", decModeName(mode)}});
    return std::nullopt;
}

CommandResult Guider::setAlgorithmParameter(const std::string &axis, const std::string &name, double value) {
    std::lock_guard lock(mutex_);
    if (!algorithms_.setParameter(axis, name, value))
        return "no guide algorithm parameter " + name + " on axis " + axis + " takes that value";
    emit("GuideParamChange", {{"Name", axis + " " + name}, {"Value", value}});
    return std::nullopt;
}

CommandResult Guider::setGuideOutputEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    outputEnabled_ = enabled;
    return std::nullopt;
}

CommandResult Guider::captureSingleFrame(unsigned exposureMs, std::optional<client::Window> subframe) {
    {
        std::lock_guard lock(mutex_);
        if (!connected_) return "equipment not connected";
        if (goal_ != Goal::None) return "cannot capture a single frame while capture is active";
        // A copy, so the exposure and window asked for here do not touch the guide frames'
        // settings. An exposure of 0 keeps the guide exposure.
        GuideFrameSettings single = settings_.frames;
        if (exposureMs != 0) single.exposureMs = exposureMs;
        if (exposureMs > client::MAX_EXPOSURE_MS) return "could not set exposure duration";
        if (subframe) {
            // In the guide frame's pixels, on it, cut to whole 2 x 2 cells so the mosaic's pattern stays.
            const unsigned bin = single.binning, width = single.window.width / bin, height = single.window.height / bin;
            // The corner is checked first, so the subtractions cannot wrap below zero. Adding
            // corner and size instead could overflow for a very large size.
            if (subframe->x >= width || subframe->y >= height || subframe->width > width - subframe->x ||
                subframe->height > height - subframe->y)
                return "the subframe does not lie on the camera frame of " + std::to_string(width) + " x " +
                       std::to_string(height);
            // The corner goes down to an even pixel and the size makes up for it: from 101 with a
            // width of 50, x is 100 and w is 51 rounded down to 50. The least size is one cell, 2
            // x 2.
            const unsigned x = subframe->x & ~1u, y = subframe->y & ~1u;
            const unsigned w = std::max(2u, (subframe->width + subframe->x - x) & ~1u);
            const unsigned h = std::max(2u, (subframe->height + subframe->y - y) & ~1u);
            // Binned pixels become sensor pixels from the guide window's corner: at binning 2, x =
            // 100 lies 200 pixels to the right of it.
            single.window = {single.window.x + x * bin, single.window.y + y * bin, std::min(w, width - x) * bin,
                             std::min(h, height - y) * bin};
        }
        single_ = single;
        goal_ = Goal::Single;
    }
    wake_.notify_all();
    return std::nullopt;
}

CommandResult Guider::saveImage(std::string &path) {
    std::shared_ptr<const client::Frame> image;
    std::filesystem::path folder;
    {
        std::lock_guard lock(mutex_);
        // The shared pointer keeps the frame alive, so the file is written without the lock and a
        // slow disk does not hold up guiding.
        image = currentImage_;
        folder = settings_.saveFolder.empty() ? defaultSaveFolder() : settings_.saveFolder;
    }
    if (!image) return "no image to save: take a frame first";
    try {
        path = saveFrameAsFits(*image, folder);
    } catch (const std::exception &e) {
        return e.what();
    }
    return std::nullopt;
}

CommandResult Guider::setLockShiftEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    // The clock starts only when the shift goes from off to on. Enabling it twice does not lose
    // the time since the last move.
    if (enabled && !lockShift_.enabled) lockShiftAt_ = now();
    lockShift_.enabled = enabled;
    return std::nullopt;
}

CommandResult Guider::setLockShiftParams(Point rate, bool arcsec, bool raDec) {
    std::lock_guard lock(mutex_);
    // The negated test refuses NaN as well as a scale of 0.
    if (arcsec && !(pixelScale() > 0)) return "the image scale is not known: give the rate in pixels/hr";
    shiftLock(); // the old rate up to now
    lockShift_.rate = rate;
    lockShift_.arcsec = arcsec;
    lockShift_.raDec = raDec;
    return std::nullopt;
}

LockShift Guider::lockShift() const {
    std::lock_guard lock(mutex_);
    return lockShift_;
}

void Guider::shiftLock() {
    const double t = now(), elapsed = t - lockShiftAt_;
    // Moved on before the returns below, so that guide steps taken with the shift disabled do not
    // save up time for a later jump.
    lockShiftAt_ = t;
    if (!lockShift_.enabled || stars_.empty() || (state_ != AppState::Guiding && state_ != AppState::LostLock)) return;
    const auto perSecond = lockShiftPixelsPerSecond(lockShift_, pixelScale(), calibration_);
    if (!perSecond || !(elapsed > 0)) return;
    // At 0.01 pixels per second and 2 s since the last call, each lock moves by 0.02 pixels.
    const Point shift = *perSecond * elapsed;
    for (Tracked &star : stars_)
        star.lock = star.lock + shift;
    // The lock may not leave the frame, nor come so near its edge that the star's search would run off it.
    const Point lock = stars_.front().lock;
    // With a search radius of 15 the first star's lock must stay 30 pixels from each edge. The
    // move that crossed the limit is kept; it is the next ones that stop.
    const double margin = 2.0 * settings_.searchRadius;
    if (lastFrame_ && (lock.x < margin || lock.y < margin || lock.x > lastFrame_->width() - 1 - margin ||
                       lock.y > lastFrame_->height() - 1 - margin)) {
        lockShift_.enabled = false;
        emit("LockPositionShiftLimitReached");
        alert("the lock position reached the edge of the frame: lock shift stopped", "warning");
    }
}

void Guider::setDeclination(std::optional<double> declination) {
    std::lock_guard lock(mutex_);
    settings_.declination = declination;
}

// ---- queries ----

AppState Guider::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}
bool Guider::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}
bool Guider::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}
bool Guider::settling() const {
    std::lock_guard lock(mutex_);
    // A guide request counts as settling from the moment it is accepted, through star selection
    // and calibration.
    return settle_.has_value() || guidePending_;
}
bool Guider::guideOutputEnabled() const {
    std::lock_guard lock(mutex_);
    return outputEnabled_;
}
unsigned Guider::exposureMs() const {
    std::lock_guard lock(mutex_);
    return settings_.frames.exposureMs;
}
DecMode Guider::decGuideMode() const {
    std::lock_guard lock(mutex_);
    return algorithms_.dec.mode;
}
std::optional<double> Guider::algorithmParameter(const std::string &axis, const std::string &name) const {
    std::lock_guard lock(mutex_);
    return algorithms_.parameter(axis, name);
}
std::optional<Point> Guider::lockPosition() const {
    std::lock_guard lock(mutex_);
    if (stars_.empty()) return std::nullopt;
    return stars_.front().lock;
}
std::optional<Calibration> Guider::calibration() const {
    std::lock_guard lock(mutex_);
    // The calibration in use comes first; without one, the answer is the kept one that guiding
    // would take at this binning and declination.
    if (calibration_) return calibration_;
    return calibrations_.usableFor(lastBinning_, settings_.declination);
}
double Guider::pixelScale() const { return settings_.pixelScale * settings_.frames.binning; }
unsigned Guider::searchRadius() const { return settings_.searchRadius; }
std::optional<std::pair<unsigned, unsigned>> Guider::frameSize() const {
    std::lock_guard lock(mutex_);
    if (!lastFrame_) return std::nullopt;
    return std::pair{lastFrame_->width(), lastFrame_->height()};
}

std::vector<GuideEvent> Guider::stateEvents() const {
    // Describes the present state as the events that would have led to it, so that a client
    // joining late can catch up.
    std::lock_guard lock(mutex_);
    std::vector<GuideEvent> events;
    if (!stars_.empty()) {
        events.push_back({"LockPositionSet", {{"X", stars_.front().lock.x}, {"Y", stars_.front().lock.y}}});
        events.push_back({"StarSelected", {{"X", stars_.front().position.x}, {"Y", stars_.front().position.y}}});
    }
    if (calibration_) events.push_back({"CalibrationComplete", {{"Mount", "Mount"}}});
    if (state_ == AppState::Guiding || state_ == AppState::LostLock) events.push_back({"StartGuiding", json::object()});
    if (state_ == AppState::Calibrating) events.push_back({"StartCalibration", {{"Mount", "Mount"}}});
    if (state_ == AppState::Paused) events.push_back({"Paused", json::object()});
    return events;
}

std::optional<Guider::StarImage> Guider::starImage(unsigned size) const {
    std::lock_guard lock(mutex_);
    if (stars_.empty() || !lastFrame_) return std::nullopt;
    const Point star = primary();
    const long w = lastFrame_->width(), h = lastFrame_->height();
    // The square is no larger than the frame's shorter side, which also keeps the upper limits of
    // the clamps below from going under zero.
    const long side = std::min<long>({long(size), w, h});
    // Near an edge the square is pushed back onto the frame, not cut: a star at x = 10 with side
    // 48 gives 10 - 24 = -14, so x0 is 0. Signed numbers are needed for that step.
    const long x0 = std::clamp<long>(std::lround(star.x) - side / 2, 0, w - side);
    const long y0 = std::clamp<long>(std::lround(star.y) - side / 2, 0, h - side);
    StarImage image;
    image.frame = loopFrame_;
    image.width = image.height = unsigned(side);
    // The star's place within the square, which is not its middle when the square was pushed back
    // from an edge.
    image.star = star - Point{double(x0), double(y0)};
    image.pixels.reserve(std::size_t(side * side));
    const auto mosaic = lastFrame_->mosaic();
    for (long y = y0; y < y0 + side; ++y)
        for (long x = x0; x < x0 + side; ++x)
            image.pixels.push_back(mosaic[std::size_t(y * w + x)]);
    return image;
}

} // namespace korvelux::guider

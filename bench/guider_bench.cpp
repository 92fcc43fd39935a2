// guider_bench.cpp: how well the autoguider holds a star on the simulated rig (a mount with its default periodic
// error and drift, and seeing): the guided error beside the unguided one over the same camera time and beside the
// seeing's own image motion, and the settle time after dithers of 5 pixels. Prints a table.
//
// build/bin/korvelux_guider_bench [--minutes M] [--exposure MS] [--time-scale F] [--seed N] [--dithers N]
//                                  [--ra-aggression A] [--dec-aggression A] [--ra-algorithm Hysteresis|Trend|Kalman]
//                                  [--dec-algorithm ResistSwitch|LowPass] [--compare 1]
//                                  [--max-stars N] [--dump FOLDER]
// --compare 1 guides once with each of Hysteresis/ResistSwitch, Trend/LowPass and Kalman/LowPass beside the
// same unguided runs, so their ratios come from one run of the rig. --dump writes every run's frames (floor.csv,
// unguided.csv, guided-RA-DEC.csv: camera seconds and offset) and the guided runs' GuideStep events (one JSON object
// a line) into FOLDER, for a closer look at where the error comes from. --max-stars: the guide stars the guider
// averages (its default 5).
#include "camera_frames.h"
#include "guider.h"
#include "star_finder.h"

#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace korvelux;
using guider::Point;

struct Options {
    double minutes = 8; // camera time per run: one turn of the rig's worm
    unsigned exposureMs = 2000;
    double timeScale = 40;
    double seed = 7;
    unsigned dithers = 5;
    double raAggression = -1, decAggression = -1; // the guider's defaults when negative
    guider::RaAlgorithm raAlgorithm = guider::RaSettings{}.algorithm;
    guider::DecAlgorithm decAlgorithm = guider::DecSettings{}.algorithm;
    bool compare = false;
    std::string dump; // a folder the runs' frames are written to as CSV, when given
    unsigned maxStars = guider::StarSearch{}.maxStars;
};

// The rig's defaults: 206.265 x 3.2 um / 400 mm.
constexpr double ARCSEC_PER_PIXEL = 206.264806 * 3.2 / 400;
const client::Window WINDOW{512, 384, 1024, 768};
// Pixels about its last position a star is looked for in the next frame, as the guider's own search: the mount moves
// the star by less than 0.2 px between frames, and a wider search may take a brighter neighbour for it.
constexpr unsigned MEASURE_RADIUS = 10;
constexpr double MEASURE_MIN_SNR = 4;

struct Rms {
    double ra = 0, dec = 0, total = 0;
    unsigned frames = 0;
};

// The offsets less their mean: the spread of the star's image over the run, whatever point it was held at (the
// lock is set from one frame, so a single star's lock carries that frame's own error).
std::vector<Point> aboutMean(std::vector<Point> offsets) {
    Point mean;
    for (const Point &p : offsets)
        mean = mean + p * (1.0 / offsets.size());
    for (Point &p : offsets)
        p = p - mean;
    return offsets;
}

Rms rmsOf(const std::vector<Point> &offsets) {
    Rms r;
    for (const Point &p : offsets)
        r.ra += p.x * p.x, r.dec += p.y * p.y;
    r.frames = unsigned(offsets.size());
    if (offsets.empty()) return r;
    r.ra = std::sqrt(r.ra / offsets.size()) * ARCSEC_PER_PIXEL;
    r.dec = std::sqrt(r.dec / offsets.size()) * ARCSEC_PER_PIXEL;
    r.total = std::hypot(r.ra, r.dec);
    return r;
}

void setUpRig(client::SimulatedCamera &sim, const Options &o, bool mountStill) {
    sim.reset(true);
    sim.resetRig(); // a reset keeps the rig's settings
    sim.setTimeScale(o.timeScale);
    sim.setRig("on", 1);
    sim.setRig("seed", o.seed);
    if (mountStill) {
        sim.setRig("periodic_error", 0);
        sim.setRig("drift_ra", 0);
        sim.setRig("drift_dec", 0);
    }
}

guider::GuideFrameSettings frameSettings(const Options &o) {
    guider::GuideFrameSettings f;
    f.exposureMs = o.exposureMs;
    f.window = WINDOW;
    return f;
}

// Writes a run's frames (camera seconds and offset in pixels) as CSV in the dump folder, when one is given.
void dumpFrames(const Options &o, const std::string &name, const std::vector<double> &seconds,
                const std::vector<Point> &offsets) {
    if (o.dump.empty()) return;
    std::ofstream out(o.dump + "/" + name + ".csv");
    out << "seconds,x,y\n";
    for (std::size_t i = 0; i < offsets.size() && i < seconds.size(); ++i)
        out << seconds[i] << ',' << offsets[i].x << ',' << offsets[i].y << '\n';
}

// The field's image motion, measured the same way in every run: the mean offset of the same few stars, each from
// its own first position. One faint star's centroid noise (0.2-0.5" per axis at an SNR of 9-17 on this rig, as
// much as the seeing's motion) is no image motion, and stars picked afresh on each run's first frame are not the
// same stars with the same noise: the stars are chosen once, on the mount-still run's first frame, and found again
// on every later run's first frame by the pattern they make about a star known there.
class FieldStars {
  public:
    explicit FieldStars(std::vector<Point> reference) : reference_(std::move(reference)) {}

    // Finds the reference stars on this frame, where one of them stands at one of the anchors (stars seen on it);
    // false when fewer than half are.
    bool locate(const guider::MosaicView &image, const std::vector<Point> &anchors) {
        std::size_t best = 0;
        std::vector<std::optional<Point>> found;
        std::vector<Point> shifts;
        for (const Point &anchor : anchors)
            for (const Point &candidate : reference_)
                shifts.push_back(anchor - candidate);
        for (const Point &shift : shifts) {
            std::vector<std::optional<Point>> here;
            std::size_t count = 0;
            for (const Point &r : reference_) {
                const auto star = guider::findStarNear(image, r + shift, LOCATE_RADIUS, MEASURE_MIN_SNR);
                here.push_back(star ? std::optional(star->position) : std::nullopt);
                count += star ? 1 : 0;
            }
            if (count > best) best = count, found = std::move(here);
        }
        origin_.clear(), last_ = {};
        for (const auto &f : found)
            if (f) origin_.push_back(*f);
        return 2 * origin_.size() >= reference_.size() && origin_.size() >= 2;
    }
    // The mean offset of the stars located from their first positions, each looked for where the field's last
    // offset puts it; nothing when one of them is not found or stands apart from the others (a faint star's
    // neighbour taken for it), as a mean over fewer stars would carry other first positions' errors.
    std::optional<Point> measure(const guider::MosaicView &image) {
        std::vector<Point> offsets;
        std::vector<double> xs, ys;
        for (const Point &origin : origin_) {
            const auto star = guider::findStarNear(image, origin + last_, MEASURE_RADIUS, MEASURE_MIN_SNR);
            if (!star) return std::nullopt;
            offsets.push_back(star->position - origin);
            xs.push_back(offsets.back().x), ys.push_back(offsets.back().y);
        }
        const auto median = [](std::vector<double> v) {
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            return v[v.size() / 2];
        };
        const Point middle{median(xs), median(ys)};
        Point mean;
        for (const Point &o : offsets) {
            if ((o - middle).length() > APART_PX) return std::nullopt;
            mean = mean + o * (1.0 / offsets.size());
        }
        last_ = mean;
        return mean;
    }
    std::size_t stars() const { return origin_.size(); }

  private:
    // Pixels about where the pattern puts a reference star it is looked for: the stars are 40 px apart or more.
    static constexpr unsigned LOCATE_RADIUS = 4;
    // Pixels a star's offset may stand from the others': the seeing moves them all alike, and their centroids'
    // noise is a few tenths of a pixel.
    static constexpr double APART_PX = 1.5;
    std::vector<Point> reference_, origin_;
    Point last_;
};

// The stars the field's motion is measured on: the guide-star choice's, up to eight.
std::vector<Point> referenceStars(const guider::MosaicView &image) {
    guider::StarSearch search;
    search.maxStars = 8;
    std::vector<Point> positions;
    for (const auto &star : guider::selectGuideStars(image, search))
        positions.push_back(star.position);
    if (positions.size() < 2) throw std::runtime_error("fewer than two stars on the simulated rig's frame");
    return positions;
}

struct Track {
    std::vector<Point> offsets; // of the field, frame by frame, from where it began
    std::vector<double> seconds;
    std::size_t stars = 0;
};

// The field's offsets, frame by frame, from where it stood on the first frame, with nothing pulsing the mount.
// The mount-still run chooses the reference stars when none are given.
Track unguidedTrack(const std::shared_ptr<client::Library> &library, const Options &o, bool mountStill,
                    std::vector<Point> &reference) {
    setUpRig(*library->simulator(), o, mountStill);
    client::Camera camera(library);
    guider::CameraFrames frames(camera);
    const auto settings = frameSettings(o);
    auto first = frames.next(settings);
    const guider::MosaicView firstImage{first->mosaic(), first->width(), first->height()};
    if (reference.empty()) reference = referenceStars(firstImage);
    std::vector<Point> anchors;
    for (const auto &star : guider::selectGuideStars(firstImage))
        anchors.push_back(star.position);
    FieldStars field(reference);
    if (!field.locate(firstImage, anchors))
        throw std::runtime_error("the reference stars are not on the simulated rig's frame");
    Track track;
    track.stars = field.stars();
    // Over the same camera time as the guided run records, whatever the read-out adds to each frame.
    const double until = frames.cameraSeconds() + o.minutes * 60;
    while (frames.cameraSeconds() < until) {
        const auto frame = frames.next(settings);
        const auto offset = field.measure({frame->mosaic(), frame->width(), frame->height()});
        if (!offset) continue;
        track.offsets.push_back(*offset);
        track.seconds.push_back(frames.cameraSeconds());
    }
    frames.cancel();
    dumpFrames(o, mountStill ? "floor" : "unguided", track.seconds, track.offsets);
    return track;
}

// The guider's frames, each measured as the unguided runs measure theirs while recording: the field's offset on
// every frame, exposed during a pulse or not. That is the motion a camera imaging beside the guider sees, whichever
// frames the guider itself measures. The guider's first star's offset from the lock is kept too.
class MeasuredFrames final : public guider::FrameSource {
  public:
    MeasuredFrames(guider::CameraFrames &frames, std::vector<Point> reference)
        : frames_(frames), field_(std::move(reference)) {}

    std::shared_ptr<const client::Frame> next(const guider::GuideFrameSettings &settings) override {
        auto frame = frames_.next(settings);
        std::lock_guard lock(mutex_);
        handedAt_ = std::chrono::steady_clock::now();
        if (frame) last_ = frame, arrived_.notify_all();
        if (!frame || !recording_ || frame->startUtc() < from_) return frame;
        const guider::MosaicView image{frame->mosaic(), frame->width(), frame->height()};
        const auto star = guider::findStarNear(image, at_, MEASURE_RADIUS, MEASURE_MIN_SNR);
        if (star) {
            at_ = star->position;
            starOffsets_.push_back(at_ - lock_);
        }
        if (const auto offset = field_.measure(image)) {
            offsets_.push_back(*offset);
            seconds_.push_back(frames_.cameraSeconds());
        }
        return frame;
    }
    void cancel() override { frames_.cancel(); }
    double cameraSeconds() const override { return frames_.cameraSeconds(); }
    double realMs(double cameraMs) const override { return frames_.realMs(cameraMs); }

    // Frames begun from now on are measured against this lock position, and the field from where it stands on the
    // last frame (the stars are looked for there, not on the guider's thread, whose frames it would hold up).
    // A frame a pulse trailed may not show them: the next few are tried.
    void record(Point lock) {
        std::unique_lock guard(mutex_);
        bool located = false;
        for (int tries = 0; tries < LOCATE_TRIES && !located; ++tries) {
            const auto seen = last_;
            arrived_.wait(guard, [&] { return last_ && last_ != seen; });
            const auto last = last_;
            guard.unlock();
            const guider::MosaicView image{last->mosaic(), last->width(), last->height()};
            std::vector<Point> anchors;
            for (const auto &star : guider::selectGuideStars(image))
                anchors.push_back(star.position);
            guard.lock();
            located = field_.locate(image, anchors);
        }
        if (!located) throw std::runtime_error("the reference stars are not on the guided frames");
        recording_ = true;
        lock_ = at_ = lock;
        from_ = std::chrono::system_clock::now();
    }
    std::vector<Point> stop() {
        std::lock_guard lock(mutex_);
        recording_ = false;
        return offsets_;
    }
    std::vector<Point> starOffsets() const {
        std::lock_guard lock(mutex_);
        return starOffsets_;
    }
    std::size_t fieldStars() const {
        std::lock_guard lock(mutex_);
        return field_.stars();
    }
    std::vector<double> seconds() const {
        std::lock_guard lock(mutex_);
        return seconds_;
    }
    // The camera milliseconds from the last frame's hand-over (when the stream begins the next exposure) to now.
    double cameraMsSinceHandOver() const {
        std::lock_guard lock(mutex_);
        const std::chrono::duration<double, std::milli> real = std::chrono::steady_clock::now() - handedAt_;
        return real.count() / frames_.realMs(1.0);
    }

  private:
    guider::CameraFrames &frames_;
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point handedAt_;
    bool recording_ = false;
    static constexpr int LOCATE_TRIES = 5;
    std::condition_variable arrived_;
    std::shared_ptr<const client::Frame> last_;
    Point lock_, at_;
    FieldStars field_;
    std::chrono::system_clock::time_point from_;
    std::vector<Point> offsets_, starOffsets_;
    std::vector<double> seconds_; // camera time each was handed over at
};

// The guider's pulses, passed on to the camera, each timed from the hand-over of the frame it corrects: how far
// into the next exposure the correction begins.
class TimedOutput final : public guider::GuideOutput {
  public:
    TimedOutput(guider::GuideOutput &output, const MeasuredFrames &frames) : output_(output), frames_(frames) {}
    void pulse(client::GuideDirection direction, unsigned ms) override {
        const double late = frames_.cameraMsSinceHandOver();
        output_.pulse(direction, ms);
        std::lock_guard lock(mutex_);
        lateness_ += late;
        ++pulses_;
    }
    void stop() override { output_.stop(); }
    double meanLatenessMs() const {
        std::lock_guard lock(mutex_);
        return pulses_ ? lateness_ / pulses_ : 0;
    }

  private:
    guider::GuideOutput &output_;
    const MeasuredFrames &frames_;
    mutable std::mutex mutex_;
    double lateness_ = 0;
    unsigned pulses_ = 0;
};

struct GuidedRun {
    std::vector<Point> frameOffsets; // of the field, every frame taken after the first settle
    std::vector<Point> starOffsets;  // of the guider's first star from the lock, every frame
    std::size_t fieldStars = 0;
    std::vector<Point> offsets;          // of the guide steps after the first settle
    std::vector<double> settleSeconds;   // camera time from each dither to its settle
    std::vector<double> ditherDistances; // pixels each dither moved the lock
    std::vector<unsigned> settleFrames;
    double pulseLatenessMs = 0; // camera time from a frame's hand-over to its correction, on average
};

GuidedRun guided(const std::shared_ptr<client::Library> &library, const Options &o,
                 const std::vector<Point> &reference) {
    setUpRig(*library->simulator(), o, false);
    client::Camera camera(library);
    guider::CameraFrames cameraFrames(camera);
    MeasuredFrames frames(cameraFrames, reference);
    TimedOutput output(cameraFrames, frames);
    guider::GuiderSettings settings;
    settings.frames = frameSettings(o);
    settings.pixelScale = ARCSEC_PER_PIXEL;
    settings.ditherSeed = 5;
    settings.search.maxStars = o.maxStars;
    settings.ra.algorithm = o.raAlgorithm;
    settings.dec.algorithm = o.decAlgorithm;
    if (o.raAggression >= 0) {
        guider::GuideAlgorithms algorithms;
        algorithms.ra = settings.ra;
        algorithms.raAggression() = o.raAggression;
        settings.ra = algorithms.ra;
    }
    if (o.decAggression >= 0) settings.dec.aggression = o.decAggression;

    std::mutex mutex;
    std::condition_variable changed;
    GuidedRun run;
    bool recording = false;
    unsigned settles = 0;
    int lastStatus = 0;
    std::string lastError;
    double lastStepTime = 0, recordFrom = 0;
    std::vector<std::string> alerts;
    std::unique_ptr<std::ofstream> steps;
    const std::string name = "guided-" + std::string(guider::raAlgorithmName(o.raAlgorithm)) + "-" +
                             std::string(guider::decAlgorithmName(o.decAlgorithm));
    if (!o.dump.empty()) steps = std::make_unique<std::ofstream>(o.dump + "/" + name + "-steps.jsonl");
    guider::Guider g(frames, output, settings);
    g.addListener([&](const guider::GuideEvent &e) {
        std::lock_guard lock(mutex);
        if (e.name == "GuideStep") {
            lastStepTime = e.attributes["Time"];
            if (recording) run.offsets.push_back({e.attributes["dx"], e.attributes["dy"]});
            if (steps) *steps << e.attributes.dump() << '\n';
        } else if (e.name == "SettleDone") {
            ++settles;
            lastStatus = e.attributes["Status"];
            lastError = e.attributes.value("Error", "");
            run.settleFrames.push_back(e.attributes["TotalFrames"]);
        } else if (e.name == "GuidingDithered") {
            run.ditherDistances.push_back(std::hypot(double(e.attributes["dx"]), double(e.attributes["dy"])));
        } else if (e.name == "Alert") {
            alerts.push_back(e.attributes["Msg"]);
        } else {
            return;
        }
        changed.notify_all();
    });
    const auto waitSettles = [&](unsigned n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return settles >= n; });
        return lastStatus;
    };
    // Within 2 px for 5 s: the seeing alone moves the star by about 1 px RMS.
    if (g.guide({2.0, 5, 300}, false) || waitSettles(1) != 0) {
        std::lock_guard lock(mutex);
        throw std::runtime_error("guiding did not settle: " + lastError);
    }
    {
        std::lock_guard lock(mutex);
        recording = true;
        recordFrom = lastStepTime;
    }
    frames.record(*g.lockPosition());
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return lastStepTime - recordFrom >= o.minutes * 60; });
        recording = false;
    }
    run.frameOffsets = frames.stop();
    run.starOffsets = frames.starOffsets();
    run.fieldStars = frames.fieldStars();
    dumpFrames(o, name, frames.seconds(), run.frameOffsets);
    run.pulseLatenessMs = output.meanLatenessMs();
    for (unsigned i = 0; i < o.dithers; ++i) {
        const double from = frames.cameraSeconds();
        if (const auto refused = g.dither(5.0, false, {1.0, 0, 120})) throw std::runtime_error(*refused);
        const int status = waitSettles(2 + i);
        const double took = frames.cameraSeconds() - from;
        if (status == 0) run.settleSeconds.push_back(took);
    }
    g.stopCapture();
    for (const auto &a : alerts)
        std::fprintf(stderr, "alert: %s\n", a.c_str());
    return run;
}

bool parse(int argc, char **argv, Options &o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const double v = std::atof(argv[i + 1]);
        if (name == "--minutes" && v > 0)
            o.minutes = v;
        else if (name == "--exposure" && v >= 100)
            o.exposureMs = unsigned(v);
        else if (name == "--time-scale" && v > 0)
            o.timeScale = v;
        else if (name == "--seed" && v >= 0)
            o.seed = v;
        else if (name == "--dithers" && v >= 0)
            o.dithers = unsigned(v);
        else if (name == "--ra-aggression" && v >= 0 && v <= 1)
            o.raAggression = v;
        else if (name == "--dec-aggression" && v >= 0 && v <= 1)
            o.decAggression = v;
        else if (name == "--ra-algorithm" && guider::raAlgorithmNamed(argv[i + 1]))
            o.raAlgorithm = *guider::raAlgorithmNamed(argv[i + 1]);
        else if (name == "--dec-algorithm" && guider::decAlgorithmNamed(argv[i + 1]))
            o.decAlgorithm = *guider::decAlgorithmNamed(argv[i + 1]);
        else if (name == "--compare")
            o.compare = v != 0;
        else if (name == "--max-stars" && v >= 1 && v <= 20)
            o.maxStars = unsigned(v);
        else if (name == "--dump")
            o.dump = argv[i + 1];
        else
            return false;
    }
    return argc % 2 == 1;
}

void report(const Options &o, const GuidedRun &run, const Rms &floor, const Rms &unguidedRms,
            const Rms &unguidedSpread) {
    const guider::GuiderSettings defaults;
    guider::GuideAlgorithms algorithms;
    algorithms.ra.algorithm = o.raAlgorithm;
    std::printf("Guide algorithms: RA %s, aggression %.2f; Dec %s, aggression %.2f\n\n",
                std::string(guider::raAlgorithmName(o.raAlgorithm)).c_str(),
                o.raAggression >= 0 ? o.raAggression : algorithms.raAggression(),
                std::string(guider::decAlgorithmName(o.decAlgorithm)).c_str(),
                o.decAggression >= 0 ? o.decAggression : defaults.dec.aggression);
    const Rms guidedRms = rmsOf(aboutMean(run.frameOffsets));
    const Rms starLock = rmsOf(run.starOffsets), starSpread = rmsOf(aboutMean(run.starOffsets));
    const Rms guidedSteps = rmsOf(run.offsets);
    std::printf("%-44s %8s %8s %8s %7s\n", "error (arc-seconds RMS)", "RA (x)", "Dec (y)", "total", "frames");
    const auto row = [](const char *name, const Rms &r) {
        std::printf("%-44s %8.3f %8.3f %8.3f %7u\n", name, r.ra, r.dec, r.total, r.frames);
    };
    std::printf("(the field: the mean of the same %zu stars in every run)\n", run.fieldStars);
    row("seeing's own image motion (mount still)", floor);
    row("unguided: from where the field began", unguidedRms);
    row("unguided: about its mean", unguidedSpread);
    row("guided: every frame, about its mean", guidedRms);
    row("guided, first star alone: about its mean", starSpread);
    row("guided, first star alone: from the lock", starLock);
    row("guided: the guider's own (GuideStep)", guidedSteps);
    std::printf("\n%-44s %8.2f   goal <= 1.20\n", "guided / seeing floor (about the means)",
                guidedRms.total / floor.total);
    std::printf("%-44s %8.1f   goal >= 10\n", "unguided / guided (from the start)",
                unguidedRms.total / guidedRms.total);
    std::printf("%-44s %8.1f   goal >= 10\n", "unguided / guided (about the means)",
                unguidedSpread.total / guidedRms.total);
    // A guider cannot take out the seeing's own motion: this is the most any guider reaches on this rig.
    std::printf("%-44s %8.1f   (the most any guider reaches)\n", "unguided / seeing floor",
                unguidedRms.total / floor.total);
    std::printf("%-44s %8.0f   (camera ms from a frame's hand-over)\n", "corrections begin into the next frame",
                run.pulseLatenessMs);
    std::printf("\n%-10s %14s %18s %14s\n", "dither", "moved (px)", "settled (s, cam.)", "frames");
    for (std::size_t i = 0; i < run.ditherDistances.size(); ++i)
        std::printf("%-10zu %14.2f %18s %14u\n", i + 1, run.ditherDistances[i],
                    i < run.settleSeconds.size() ? std::to_string(run.settleSeconds[i]).substr(0, 5).c_str() : "failed",
                    i + 1 < run.settleFrames.size() ? run.settleFrames[i + 1] : 0u);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s [--minutes M] [--exposure MS] [--time-scale F] [--seed N] [--dithers N]\n"
                     "       [--ra-aggression A] [--dec-aggression A] [--ra-algorithm Hysteresis|Trend|Kalman]\n"
                     "       [--dec-algorithm ResistSwitch|LowPass] [--compare 1] [--max-stars N] [--dump FOLDER]\n",
                     argv[0]);
        return 2;
    }
    try {
        const auto library = client::Library::load(client::LibraryKind::Simulated);
        std::printf("The autoguider on the simulated rig: periodic error 10\", worm 480 s, drift 0.3\"/min RA and "
                    "1\"/min Dec, Dec backlash 8\", seeing 2.5\";\n%.0f s exposures, %.1f camera minutes per run, "
                    "%.2f\"/px, time scale %.0f, seed %.0f\n",
                    o.exposureMs / 1000.0, o.minutes, ARCSEC_PER_PIXEL, o.timeScale, o.seed);
        std::vector<Point> reference;
        const Rms floor = rmsOf(aboutMean(unguidedTrack(library, o, true, reference).offsets));
        const auto unguided = unguidedTrack(library, o, false, reference).offsets;
        const Rms unguidedRms = rmsOf(unguided), unguidedSpread = rmsOf(aboutMean(unguided));
        std::vector<Options> runs{o};
        if (o.compare) {
            runs = {o, o, o};
            runs[0].raAlgorithm = guider::RaAlgorithm::Hysteresis;
            runs[0].decAlgorithm = guider::DecAlgorithm::ResistSwitch;
            runs[1].raAlgorithm = guider::RaAlgorithm::Trend;
            runs[1].decAlgorithm = guider::DecAlgorithm::LowPass;
            runs[2].raAlgorithm = guider::RaAlgorithm::Kalman;
            runs[2].decAlgorithm = guider::DecAlgorithm::LowPass;
        }
        for (const Options &r : runs)
            report(r, guided(library, r, reference), floor, unguidedRms, unguidedSpread);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvelux_guider_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

// guider.h: the autoguider: loops frames, selects and tracks guide stars, calibrates, guides, dithers and settles,
// and reports each step as an event named as the PHD2 event protocol names it.
#pragma once

#include "calibration.h"
#include "frame_source.h"
#include "guide_algorithms.h"
#include "guide_log.h"
#include "lock_shift.h"
#include "pulse_motion.h"
#include "settling.h"
#include "star_finder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvelux::guider {

// The guider's state, as get_app_state names it.
enum class AppState { Stopped, Selected, Calibrating, Guiding, LostLock, Paused, Looping };
const char *appStateName(AppState state);

struct GuiderSettings {
    GuideFrameSettings frames;
    StarSearch search;
    CalibrationSettings calibration;
    RaSettings ra;
    DecSettings dec;
    // Pixels about the last position a guide star is looked for in the next frame.
    unsigned searchRadius = 10;
    // A star whose light falls below this part of its usual level is taken as lost (a cloud), not measured.
    double minMassRatio = 0.3;
    // Image scale at binning 1, arc-seconds per pixel; 0 when the optics are not known.
    double pixelScale = 0;
    // The pointing's declination in degrees, where known: calibrations are kept and rescaled by it.
    std::optional<double> declination;
    std::uint32_t ditherSeed = 0; // 0: a random seed
    // Where save_image writes its files; empty: defaultSaveFolder(). Never a path a client gives.
    std::filesystem::path saveFolder;
};

// One event: its name ("GuideStep") and its attributes, without the common ones the protocol adds.
struct GuideEvent {
    std::string name;
    nlohmann::json attributes = nlohmann::json::object();
};
using EventListener = std::function<void(const GuideEvent &)>;

// The result of a command, as the protocol answers it: empty on success, the reason otherwise.
using CommandResult = std::optional<std::string>;

// Thread-safety: every member may be called from any thread. Commands return at once; what they start goes on
// on the guider's own thread, which sends the events. Listeners are called on that thread (and on the caller's for
// the events a command itself sends) and must not call back into the guider's commands.
class Guider {
  public:
    Guider(FrameSource &frames, GuideOutput &output, GuiderSettings settings);
    ~Guider();
    Guider(const Guider &) = delete;
    Guider &operator=(const Guider &) = delete;

    // Returns the listener's number, for removeListener(): a listener that goes before the guider must be removed
    // first (after removeListener() returns, it is not called again).
    unsigned addListener(EventListener listener);
    void removeListener(unsigned id);
    // Writes the guide log here from now on (the stream must outlive the guider).
    void setLog(std::ostream *log);

    CommandResult loop();
    CommandResult stopCapture();
    // Chooses a star (in roi when given) on the next frame; looping starts if needed.
    CommandResult findStar(std::optional<client::Window> roi = {});
    CommandResult guide(const SettleSettings &settle, bool recalibrate, std::optional<client::Window> roi = {});
    CommandResult dither(double pixels, bool raOnly, const SettleSettings &settle);
    CommandResult setPaused(bool paused, bool full);
    CommandResult setLockPosition(Point lock, bool exact);
    CommandResult clearCalibration();
    CommandResult flipCalibration();
    CommandResult guidePulse(client::GuideDirection direction, unsigned ms);
    CommandResult setExposure(unsigned ms);
    CommandResult setConnected(bool connected);
    CommandResult setDecGuideMode(DecMode mode);
    CommandResult setAlgorithmParameter(const std::string &axis, const std::string &name, double value);
    CommandResult setGuideOutputEnabled(bool enabled);
    void setDeclination(std::optional<double> declination);
    // One frame of exposureMs (0: the guide exposure), of subframe (in the guide frame's pixels) when given, while
    // nothing loops: it becomes the current image and SingleFrameComplete says how it went.
    CommandResult captureSingleFrame(unsigned exposureMs, std::optional<client::Window> subframe);
    // Writes the current image (the last frame, looped or single) as a FITS file in the save folder; its path in path.
    CommandResult saveImage(std::string &path);
    CommandResult setLockShiftEnabled(bool enabled);
    CommandResult setLockShiftParams(Point rate, bool arcsec, bool raDec);
    LockShift lockShift() const;

    AppState state() const;
    bool connected() const;
    bool paused() const;
    bool settling() const;
    bool guideOutputEnabled() const;
    unsigned exposureMs() const;
    DecMode decGuideMode() const;
    std::optional<double> algorithmParameter(const std::string &axis, const std::string &name) const;
    std::optional<Point> lockPosition() const;
    std::optional<Calibration> calibration() const;
    double pixelScale() const; // arc-seconds per pixel of the frames taken, 0 when not known
    unsigned searchRadius() const;
    std::optional<std::pair<unsigned, unsigned>> frameSize() const;
    // The events a client newly connected is sent before AppState: the lock, the star, the calibration, and
    // whether guiding or calibrating runs.
    std::vector<GuideEvent> stateEvents() const;

    // A square of about size pixels about the guide star on the last frame: its pixels (row after row), width,
    // height, the frame number and the star's position in it. Nothing when no star is selected.
    struct StarImage {
        unsigned frame = 0, width = 0, height = 0;
        Point star;
        std::vector<std::uint16_t> pixels;
    };
    std::optional<StarImage> starImage(unsigned size) const;

  private:
    struct Tracked {
        Point position, lock;
        double mass = 0; // smoothed, to tell a cloud from the star's own flicker
        bool found = true;
        double snr = 0, hfd = 0; // as last measured
    };
    enum class Goal { None, Loop, Guide, Single };

    void run();
    void frameArrived(const std::shared_ptr<const client::Frame> &frame);
    void notePulse(client::GuideDirection direction, unsigned ms);
    void select(const MosaicView &image);
    bool track(const MosaicView &image);
    void calibrateStep();
    void guideStep();
    void settleStep(std::optional<double> distance);
    void endSettling(int status, const std::string &error);
    void startGuiding();
    void stopGuiding(bool event);
    void shiftLock();
    void singleFrameDone(const std::shared_ptr<const client::Frame> &frame);
    void sendPulse(client::GuideDirection direction, unsigned ms);
    void endCapture(const std::string &why);
    std::vector<GuideStar> selectIn(const MosaicView &image) const;
    void emit(std::string name, nlohmann::json attributes = nlohmann::json::object());
    void alert(const std::string &message, const char *type);
    void setState(AppState state);
    double now() const { return frames_.cameraSeconds(); }
    // Where the first guide star is: as measured, or where the other stars put it when it was not found.
    Point primary() const;
    std::optional<Point> averageOffset() const;

    FrameSource &frames_;
    GuideOutput &output_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    GuiderSettings settings_;
    GuideAlgorithms algorithms_;
    CalibrationStore calibrations_;
    std::optional<Calibration> calibration_;
    std::optional<CalibrationRun> calibrating_;
    std::optional<Settling> settle_;
    Ditherer ditherer_;
    std::vector<Tracked> stars_;
    std::vector<std::pair<unsigned, EventListener>> listeners_;
    unsigned nextListener_ = 1;
    std::unique_ptr<GuideLog> log_;

    AppState state_ = AppState::Stopped;
    Goal goal_ = Goal::None;
    bool connected_ = true, paused_ = false, fullPause_ = false, outputEnabled_ = true;
    bool selectPending_ = false, calibratePending_ = false, guidePending_ = false;
    std::optional<client::Window> roi_;
    std::optional<SettleSettings> pendingSettle_;
    AppState beforePause_ = AppState::Stopped;
    bool quit_ = false;
    unsigned loopFrame_ = 0, guideFrame_ = 0, selectTries_ = 0;
    double guideStart_ = 0;
    double avgDistance_ = 0;
    std::shared_ptr<const client::Frame> lastFrame_;
    std::shared_ptr<const client::Frame> currentImage_; // the last frame, looped or single, for save_image
    std::optional<GuideFrameSettings> single_;          // of the single frame asked for
    LockShift lockShift_;
    double lockShiftAt_ = 0; // camera time the lock was last moved to
    // Frames begun before this were exposed while a pulse moved the star: not measured, but while guiding, when
    // every pulse since is in pulseMotion_ (it moved the star by a known amount).
    std::chrono::system_clock::time_point pulsesEnd_{}, unknownPulsesEnd_{};
    PulseMotion pulseMotion_;
    Point unseen_; // of the pulses' moves, on the frame being measured
    unsigned lastBinning_ = 1;
    std::thread thread_;
};

} // namespace korvelux::guider

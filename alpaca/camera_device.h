// camera_device.h: the Alpaca camera's state: connection, subframe and binning, exposures on the camera session,
// the last image and pulse guiding. Every method answers at once except connect, disconnect and abort.
#pragma once

#include "korvelux/client/camera.h"
#include "korvelux/client/guide_directions.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvelux::alpaca {

// CameraState as Alpaca numbers it.
enum class CameraState : int { Idle = 0, Waiting = 1, Exposing = 2, Reading = 3, Download = 4, Error = 5 };

// The last image, shared with the HTTP threads that serve it while the next exposure runs.
struct LastImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> pixels; // row after row, width * height bytes
};

// What the camera can do, for the answers that do not depend on its state, in Alpaca's units.
struct CameraLimits {
    static constexpr int MAX_BIN = client::MAX_BINNING;
    static constexpr int MAX_ADU = client::MAX_ADU;
    static constexpr int GAIN_MIN = 0;
    static constexpr int GAIN_MAX = client::MAX_GAIN_PERCENT;
    static constexpr double EXPOSURE_MIN_S = 0.0;
    static constexpr double EXPOSURE_MAX_S = client::MAX_EXPOSURE_MS / 1000.0;
    // The driver takes whole milliseconds.
    static constexpr double EXPOSURE_RESOLUTION_S = 0.001;
};

class CameraDevice {
  public:
    // Opens the camera when a client connects; throws client::Error when there is none.
    using Opener = std::function<std::shared_ptr<client::Camera>()>;
    explicit CameraDevice(Opener opener, client::GuideMapping mapping = {});
    ~CameraDevice(); // ends an exposure in progress and closes the camera
    CameraDevice(const CameraDevice &) = delete;
    CameraDevice &operator=(const CameraDevice &) = delete;

    // Connecting resets the subframe to the whole sensor at binning 1; a second connect does nothing.
    void connect();
    void disconnect();
    bool connected() const;
    // Throws DeviceError(NotConnected) unless a camera is connected.
    void checkConnected() const;

    // Subframe and binning in binned pixels, as clients give them. Setters refuse only values that no binning
    // could make valid; whether the subframe fits is checked when an exposure starts.
    int bin() const;
    void setBin(int bin);
    int startX() const;
    int startY() const;
    int numX() const;
    int numY() const;
    void setStartX(int value);
    void setStartY(int value);
    void setNumX(int value);
    void setNumY(int value);
    int gain() const;
    void setGain(int value);
    // Of the current subframe's first pixel, relative to RGGB.
    int bayerOffsetX() const;
    int bayerOffsetY() const;

    void startExposure(double seconds, bool light);
    // Ends the exposure in progress, if any, and returns once the camera is idle again.
    void abortExposure();
    CameraState state() const;
    bool imageReady() const;
    int percentCompleted() const;
    double lastExposureDuration() const;
    std::string lastExposureStartTime() const;
    // Throws DeviceError(InvalidOperation) when there is no image.
    std::shared_ptr<const LastImage> image() const;

    void pulseGuide(int direction, int durationMs);
    bool isPulseGuiding() const;

  private:
    struct Subframe {
        int bin = 1;
        int startX = 0;
        int startY = 0;
        int numX = 0;
        int numY = 0;
    };
    void requireConnected() const; // with mutex_ held
    // The session's events of exposure number `exposure` of connection `generation`, on its worker.
    void onExposureEvent(unsigned generation, const client::ExposureEvent &event);
    // With lifecycle_ held: cancels the exposure in progress and waits until the camera is idle.
    void endExposure();
    client::Window sensorWindow(const Subframe &s) const;

    Opener opener_;
    client::GuideMapping mapping_;

    // Lock order: lifecycle_ before mutex_. lifecycle_ serialises what starts and ends things (connect,
    // disconnect, startExposure, abortExposure); mutex_ guards the state every answer reads, and is never held
    // while the camera works.
    std::mutex lifecycle_;
    mutable std::mutex mutex_;
    std::shared_ptr<client::Camera> camera_;
    Subframe subframe_;
    int gain_ = 30;
    CameraState state_ = CameraState::Idle;
    unsigned generation_ = 0;   // counts connections: events of an earlier one are dropped
    bool busy_ = false;         // an exposure was started and has not ended
    std::string failure_;       // why the last exposure failed
    double exposureLeftMs_ = 0; // camera time, from the capture's progress reports
    unsigned requestedMs_ = 0;  // of the exposure in progress
    std::shared_ptr<const LastImage> image_;
    bool haveLastExposure_ = false;
    double lastDurationS_ = 0;
    std::chrono::system_clock::time_point lastStart_{};
    std::chrono::steady_clock::time_point pulseEnd_{};
};

} // namespace korvelux::alpaca

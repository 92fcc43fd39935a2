// korvelux_ccd.h: the INDI camera device: capture, ST-4 guiding and video streaming on the client layer.
#pragma once

#include "capture_settings.h"
#include "main_loop_queue.h"

#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/library.h"

#include <indiccd.h>
#include <inditimer.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace korvelux::indi {

inline constexpr const char *DEVICE_NAME = "Korvelux CCD";
// The sensor's pixel pitch is not reported by the camera; users with other optics data may override it.
inline constexpr double DEFAULT_PIXEL_SIZE_UM = 3.2;

// Threads: libindi calls every ISNew* handler, timer and Connect/Disconnect on its event-loop thread, and all
// property changes stay on that thread. Frames are taken on one worker thread at a time (capture() blocks for
// the whole exposure); it hands results back through the MainLoopQueue. camera_ is replaced only on the event
// loop while no worker runs. The frame buffer and the per-frame FITS details are guarded by ccdBufferLock,
// which libindi also holds while its upload thread writes the FITS file.
class KorveluxCcd : public INDI::CCD {
  public:
    KorveluxCcd();
    ~KorveluxCcd() override;

    const char *getDefaultName() override;
    bool initProperties() override;
    void ISGetProperties(const char *dev) override;
    bool updateProperties() override;
    bool ISNewNumber(const char *dev, const char *name, double values[], char *names[], int n) override;
    bool ISNewSwitch(const char *dev, const char *name, ISState *states, char *names[], int n) override;
    bool ISNewText(const char *dev, const char *name, char *texts[], char *names[], int n) override;

  protected:
    bool Connect() override;
    bool Disconnect() override;

    bool StartExposure(float duration) override;
    bool AbortExposure() override;
    bool UpdateCCDFrame(int x, int y, int w, int h) override;
    bool UpdateCCDBin(int hor, int ver) override;
    void addFITSKeywords(INDI::CCDChip *targetChip) override;

    IPState GuideNorth(uint32_t ms) override;
    IPState GuideSouth(uint32_t ms) override;
    IPState GuideEast(uint32_t ms) override;
    IPState GuideWest(uint32_t ms) override;

    bool StartStreaming() override;
    bool StopStreaming() override;

    bool saveConfigItems(FILE *fp) override;

  private:
    // What addFITSKeywords adds for the frame in the buffer.
    struct FrameDetails {
        std::array<unsigned, 3> gainPercent{};
        std::chrono::system_clock::time_point startUtc{};
    };

    // Connection (ccd_connection.cpp).
    std::shared_ptr<client::Library> libraryFor(client::LibraryKind kind);
    void applyTimeScale();
    // On the worker, after a frame failed because the camera left the bus: opens it again, once. Returns what
    // happened, for the failure message.
    std::string reconnect(client::Camera &camera);
    static bool cameraLeftTheBus(const client::Error &error);
    // Ends the worker and closes the camera; at exit, before the libraries' own state goes.
    void shutDown();
    static void closeAtExit();

    // The worker thread (ccd_worker.cpp).
    bool workerBusy() const { return jobRunning_; }
    // Runs body(job) on a new worker; job tags what it posts back.
    void startWorker(std::function<void(unsigned job)> body);
    // Cancels what the worker does and waits for it to end.
    void stopWorker();
    void endJob();

    // Exposure (ccd_exposure.cpp).
    void runExposure(unsigned job, client::Camera &camera, client::Settings settings);
    void finishExposure(unsigned job, const client::Frame &frame);
    void failExposure(unsigned job, const std::string &reason);
    void endCancelledExposure(unsigned job);
    void showProgress();
    bool canChangeGeometry();

    // Guiding (ccd_guiding.cpp).
    IPState guide(client::GuideDirection direction, uint32_t ms);
    client::GuideMapping guideMapping() const;

    // Streaming (ccd_streaming.cpp).
    void runStream(unsigned job, client::Camera &camera, client::Settings settings);
    void failStream(unsigned job, const std::string &reason);
    void describeStream();

    // Properties (korvelux_ccd.cpp).
    void showPattern(client::CfaPattern pattern);
    void showSensor();
    void setAllGains(unsigned percent);

    MainLoopQueue queue_;
    std::map<client::LibraryKind, std::shared_ptr<client::Library>> libraries_;
    std::shared_ptr<client::Library> library_;
    std::unique_ptr<client::Camera> camera_;
    // camera_ for StopStreaming(), which libindi may call from its stream threads.
    std::atomic<client::Camera *> activeCamera_{nullptr};
    CaptureRequest request_;

    std::thread worker_;
    unsigned job_ = 0;        // event loop only: results of other jobs are stale
    bool jobRunning_ = false; // event loop only
    std::atomic<bool> workerDone_{true};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> abortRequested_{false};
    std::atomic<bool> reconnecting_{false};
    std::atomic<double> exposureLeftMs_{0};
    double shownLeftSeconds_ = -1;
    INDI::Timer progressTimer_;

    INDI::Timer northSouthTimer_;
    INDI::Timer eastWestTimer_;

    FrameDetails frameDetails_; // guarded by ccdBufferLock

    INumber GainN[1];
    INumberVectorProperty GainNP;
    INumber ChannelGainN[3];
    INumberVectorProperty ChannelGainNP;
    INumber VBlankN[1];
    INumberVectorProperty VBlankNP;
    INumber PixelSizeN[1];
    INumberVectorProperty PixelSizeNP;
    ISwitch GuideReverseS[2];
    ISwitchVectorProperty GuideReverseSP;
    INumber SimulatorN[1];
    INumberVectorProperty SimulatorNP;
    IText SimulatorFaultT[2]{};
    ITextVectorProperty SimulatorFaultTP;
};

} // namespace korvelux::indi

// korvelux_ccd.h: the INDI camera device: capture, ST-4 guiding and video streaming on the client layer.
#pragma once

#include "capture_settings.h"
#include "main_loop_queue.h"

#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/frame_stream.h"
#include "korvelux/client/library.h"
#include "korvelux/imaging/frame_facts.h"

#include <indiccd.h>
#include <inditimer.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace korvelux::indi {

inline constexpr const char *DEVICE_NAME = "Korvelux CCD";
// The sensor's pixel pitch is not reported by the camera; users with other optics data may override it.
inline constexpr double DEFAULT_PIXEL_SIZE_UM = 3.2;

// Threads: libindi calls every ISNew* handler, timer and Connect/Disconnect on its event-loop thread, and all
// property changes stay on that thread. Exposures run on the camera session's worker; its events come back through
// the MainLoopQueue, tagged with the exposure they belong to, and the event loop alone decides an exposure's state:
// once an abort, a failure or a disconnect has ended one, nothing of it can set a property again. camera_ is
// replaced only on the event loop. The frame buffer and the per-frame FITS details are guarded by ccdBufferLock,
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
    bool ISSnoopDevice(XMLEle *root) override;

  protected:
    bool Connect() override;
    bool Disconnect() override;

    bool StartExposure(float duration) override;
    bool AbortExposure() override;
    bool UpdateCCDFrame(int x, int y, int w, int h) override;
    bool UpdateCCDBin(int hor, int ver) override;
    void addFITSKeywords(INDI::CCDChip *targetChip) override;
    bool ExposureComplete(INDI::CCDChip *chip) override;

    IPState GuideNorth(uint32_t ms) override;
    IPState GuideSouth(uint32_t ms) override;
    IPState GuideEast(uint32_t ms) override;
    IPState GuideWest(uint32_t ms) override;

    bool StartStreaming() override;
    bool StopStreaming() override;

    bool saveConfigItems(FILE *fp) override;

  private:
    // Connection (ccd_connection.cpp).
    std::shared_ptr<client::Library> libraryFor(client::LibraryKind kind);
    void applyTimeScale();
    // The session reopens a camera that left the bus; its steps are logged here.
    client::ReconnectPolicy reconnectPolicy();
    // Ends what runs and closes the camera; at exit, before the libraries' own state goes.
    void shutDown();
    static void closeAtExit();
    // Sets a property that an ended exposure, pulse or stream left Busy back to Idle.
    void settleBusyProperties(const char *why);

    // Exposure (ccd_exposure.cpp).
    void onExposureEvent(unsigned job, const client::ExposureEvent &event);
    void finishExposure(const client::Frame &frame);
    void failExposure(const std::string &reason);
    // The exposure is over for the client: no later event of it changes a property.
    void endExposure();
    void showProgress();
    bool canChangeGeometry();

    // Local copies (ccd_local_save.cpp).
    std::optional<std::string> encodeFits(INDI::CCDChip *chip);
    static std::string fitsProblem(int status);
    void sendImage(const void *data, std::size_t size, const std::string &format);

    // Guiding (ccd_guiding.cpp).
    IPState guide(client::GuideDirection direction, uint32_t ms);
    client::GuideMapping guideMapping() const;
    // A pulse's time is up: its values cleared and the property Idle.
    void endPulse(const char *property, INDI_EQ_AXIS axis);
    void clearPulse(const char *property);

    // Streaming (ccd_streaming.cpp).
    // The stream's settings from the properties; nothing (and the reason logged) when the camera cannot take them.
    std::optional<client::Settings> streamSettings();
    // Hands the stream's frames to the stream manager until the stream ends; on the hand-over thread.
    void handOverFrames(client::FrameStream &stream, unsigned id);
    // A setting changed while the stream runs: the next frame has it.
    void changeStream();
    // Stops the stream and waits for its hand-over thread; on the event loop.
    void endVideoThread();
    void failStream(unsigned stream, const std::string &reason);
    void describeStream();

    // Properties (korvelux_ccd.cpp).
    void showPattern(client::CfaPattern pattern);
    void showSensor();
    void setAllGains(unsigned percent);

    MainLoopQueue queue_;
    std::map<client::LibraryKind, std::shared_ptr<client::Library>> libraries_;
    std::shared_ptr<client::Library> library_;
    std::unique_ptr<client::Camera> camera_;
    CaptureRequest request_;

    unsigned job_ = 0;                // event loop only: events of other exposures are stale
    std::uint64_t exposure_ = 0;      // the session's number of the exposure under way, for its own cancel
    std::atomic<unsigned> stream_{0}; // the stream running; 0 when none
    unsigned streamCount_ = 0;        // event loop only
    std::mutex videoMutex_;           // guards video_, which the stream manager's threads may reach
    std::shared_ptr<client::FrameStream> video_;
    std::thread videoThread_; // hands the stream's frames over
    std::atomic<bool> reconnecting_{false};
    double exposureLeftMs_ = 0; // event loop only
    double shownLeftSeconds_ = -1;
    INDI::Timer progressTimer_;

    INDI::Timer northSouthTimer_;
    INDI::Timer eastWestTimer_;

    // Of the frame in the buffer, for addFITSKeywords; guarded by ccdBufferLock.
    imaging::FrameFacts frameFacts_;
    client::CfaPattern framePattern_{};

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
    // The simulated rig (ccd_rig.cpp): on or off, and what of the snooped telescope and focuser it was given.
    void initRigProperties();
    void defineRigProperties(bool connected);
    bool isRigSwitch(const char *name) const;
    bool newRigSwitch(ISState *states, char *names[], int n);
    bool rigOn() const;
    // Switches the rig on or off as the property says, with the catalogue sky, the pointing and the focus.
    void applyRig();
    // Hands the snooped pointing and focuser position and the scope's focal length to the rig when they changed.
    void followRig();
    double rigFocalLength() const;
    ISwitch RigS[2];
    ISwitchVectorProperty RigSP;
    std::optional<std::pair<double, double>> rigPointing_;
    std::optional<long> rigFocus_;
    double rigFocalLength_ = 0; // mm, as the rig was given it
    INumber SimulatorN[1];
    INumberVectorProperty SimulatorNP;
    IText SimulatorFaultT[2]{};
    ITextVectorProperty SimulatorFaultTP;
};

} // namespace korvelux::indi

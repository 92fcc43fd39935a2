// frame_source.h: where the guider's frames come from and where its pulses go, behind two small interfaces, so the
// frame loop the guider stands on is one file to change.
#pragma once

#include "korvelux/client/frame.h"
#include "korvelux/client/guide_directions.h"
#include "korvelux/client/settings.h"

#include <memory>

namespace korvelux::guider {

// The frames the guider takes.
struct GuideFrameSettings {
    unsigned exposureMs = 1000;
    unsigned binning = 1;
    unsigned gainPercent = client::DEFAULT_GAIN_PERCENT;
    client::Window window;
    bool operator==(const GuideFrameSettings &) const = default;
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // The next frame taken with these settings, waiting for it; frames follow one another while next() is called
    // again. Null when cancel() ended them; throws client::Error when the camera failed for good.
    virtual std::shared_ptr<const client::Frame> next(const GuideFrameSettings &settings) = 0;
    // From any thread: the frames end (the one under way is given up) and next() returns null.
    virtual void cancel() = 0;
    // Camera time in seconds, from any fixed start: what exposures, pulses and settle times are measured in.
    virtual double cameraSeconds() const = 0;
    // Real milliseconds a span of camera milliseconds lasts (the simulated camera may run faster).
    virtual double realMs(double cameraMs) const = 0;
};

class GuideOutput {
  public:
    virtual ~GuideOutput() = default;
    // Starts a pulse on the direction's axis; a pulse running on the other axis goes on. Returns at once.
    virtual void pulse(client::GuideDirection direction, unsigned ms) = 0;
    // Ends the pulses on both axes.
    virtual void stop() = 0;
};

} // namespace korvelux::guider

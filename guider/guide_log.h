// guide_log.h: the guide log, written as PHD2 writes its own, so its log viewers and analysers read ours.
#pragma once

#include "calibration.h"
#include "guide_algorithms.h"

#include <chrono>
#include <ostream>
#include <string>

namespace korvelux::guider {

// One section per calibration and per guiding run: a summary, the column line, a CSV line per frame, and INFO:
// lines for what happens between frames. Distances in guide-camera pixels.
class GuideLog {
  public:
    explicit GuideLog(std::ostream &out);

    void calibrationBegins(unsigned exposureMs, double pixelScale, unsigned binning, unsigned stepMs);
    void calibrationStep(const char *direction, unsigned step, Point offset, Point star);
    void calibrationEnds(const Calibration &calibration);
    void calibrationFailed(const std::string &reason);

    void guidingBegins(unsigned exposureMs, double pixelScale, unsigned binning, const GuideAlgorithms &algorithms,
                       Point lock);
    void guideStep(unsigned frame, double seconds, Point offset, const Correction &correction, double mass, double snr);
    void droppedFrame(unsigned frame, double seconds, double mass, double snr, const std::string &reason);
    void info(const std::string &text);
    void guidingEnds();

  private:
    static std::string now();
    std::ostream &out_;
};

} // namespace korvelux::guider

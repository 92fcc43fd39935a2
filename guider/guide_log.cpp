// guide_log.cpp: the guide log's sections and lines.
#include "guide_log.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>

namespace korvelux::guider {
namespace {

// Turns calibration and guiding events into text and writes each straight to the stream given to
// the constructor, which is held by reference and must outlive the log. A calibration is a begin
// call, its steps, then an end or a failure; a guiding run is a begin call, a line per frame, then
// an end. Nothing here checks that order or takes a lock, so both are the caller's part. The calls
// that open or close a section flush the stream, while step, frame and info lines may stay in its
// buffer until then.
std::string fixed(double v, int decimals = 3) {
    // snprintf cuts a longer result short instead of writing past the end: 1e60 with three
    // decimals needs 65 characters, so its tail is lost.
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// %g suits values that may be very small: 0.000025 comes out as 2.5e-05, where fixed would print
// 0.000.
std::string general(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

char letterOf(GuideDirection d) {
    switch (d) {
    case GuideDirection::North:
        return 'N';
    case GuideDirection::South:
        return 'S';
    case GuideDirection::East:
        return 'E';
    case GuideDirection::West:
        return 'W';
    }
    return '?';
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// The line carries just the parameters of the algorithm in use. Each branch reads its aggression
// from its own place (ra.kalman, ra.trend or ra itself), so a mix-up here would log a value that
// guiding does not use.
std::string raAlgorithmLine(const RaSettings &ra) {
    if (ra.algorithm == RaAlgorithm::Kalman)
        return "X guide algorithm = Kalman, Jerk noise = " + general(ra.kalman.jerkNoise) +
               ", Aggression = " + fixed(ra.kalman.aggression);
    if (ra.algorithm == RaAlgorithm::Trend)
        return "X guide algorithm = Trend, Sample size = " + std::to_string(ra.trend.frames) +
               ", Aggression = " + fixed(ra.trend.aggression) + ", Minimum move = " + fixed(ra.minMove);
    return "X guide algorithm = Hysteresis, Hysteresis = " + fixed(ra.hysteresis) +
           ", Aggression = " + fixed(ra.aggression) + ", Minimum move = " + fixed(ra.minMove);
}

std::string decAlgorithmLine(const DecSettings &dec) {
    // Dec's aggression is stored as a fraction but written as a whole percentage, 0.85 as 85%,
    // while the RA line writes the fraction itself, 0.850.
    const std::string common =
        "Minimum move = " + fixed(dec.minMove) + " Aggression = " + fixed(dec.aggression * 100, 0) + "%";
    if (dec.algorithm == DecAlgorithm::LowPass)
        return "Y guide algorithm = Low Pass, Sample size = " + std::to_string(dec.lowPass.frames) +
               ", Noise factor = " + fixed(dec.lowPass.noiseFactor, 1) + ", " + common;
    return "Y guide algorithm = Resist Switch, " + common;
}

} // namespace

GuideLog::GuideLog(std::ostream &out) : out_(out) {
    out_ << "korvelux guider, Log version 2.5. Log enabled at " << now() << "\n\n";
    out_.flush();
}

std::string GuideLog::now() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // localtime_r fills this local struct; localtime would use a buffer shared with other threads.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void GuideLog::calibrationBegins(unsigned exposureMs, double pixelScale, unsigned binning, unsigned stepMs) {
    // The last line names the columns that calibrationStep fills, so the two must change together.
    out_ << "Calibration Begins at " << now() << "\n"
         << "Equipment Profile = korvelux\n"
         << "Camera = korvelux, full size = 2048 x 1536, binning = " << binning << "\n"
         << "Exposure = " << exposureMs << " ms\n"
         << "Pixel scale = " << fixed(pixelScale, 2) << " arc-sec/px, Binning = " << binning << "\n"
         << "Mount = On Camera, Calibration Step = " << stepMs << " ms\n"
         << "Direction,Step,dx,dy,x,y,Dist\n";
    out_.flush();
}

void GuideLog::calibrationStep(const char *direction, unsigned step, Point offset, Point star) {
    // Dist is the length of the offset from the leg's start: an offset of (3, 4) ends the line
    // with 5.000.
    out_ << direction << "," << step << "," << fixed(offset.x) << "," << fixed(offset.y) << "," << fixed(star.x) << ","
         << fixed(star.y) << "," << fixed(offset.length()) << "\n";
}

void GuideLog::calibrationEnds(const Calibration &c) {
    // Rates are kept in pixels per millisecond, so the factor 1000 gives pixels per second: 0.0075
    // is written as 7.500. The two angles are turned from radians to degrees.
    out_ << "West calibration complete. Angle = " << fixed(degrees(c.raAngle), 1)
         << " deg, Rate = " << fixed(c.raRate * 1000, 3) << " px/sec, Parity = Normal\n"
         << "North calibration complete. Angle = " << fixed(degrees(c.decAngle), 1)
         << " deg, Rate = " << fixed(c.decRate * 1000, 3) << " px/sec, Parity = Normal\n"
         << "Orthogonality error = " << fixed(c.orthogonalityError, 1) << " deg\n"
         << "Calibration complete, mount = Mount.\n\n";
    out_.flush();
}

void GuideLog::calibrationFailed(const std::string &reason) {
    out_ << "Calibration failed: " << reason << "\n\n";
    out_.flush();
}

void GuideLog::guidingBegins(unsigned exposureMs, double pixelScale, unsigned binning, const GuideAlgorithms &a,
                             Point lock) {
    // The settings are written as they stand at this moment. The column line at the end fixes the
    // field order for guideStep and droppedFrame.
    out_ << "Guiding Begins at " << now() << "\n"
         << "Equipment Profile = korvelux\n"
         << "Pixel scale = " << fixed(pixelScale, 2) << " arc-sec/px, Binning = " << binning << "\n"
         << "Exposure = " << exposureMs << " ms\n"
         << "Mount = On Camera, xAngle = n/a\n"
         << raAlgorithmLine(a.ra) << "\n"
         << decAlgorithmLine(a.dec) << "\n"
         << "Max RA duration = " << a.ra.maxPulseMs << ", Max DEC duration = " << a.dec.maxPulseMs
         << ", DEC guide mode = " << decModeName(a.dec.mode) << "\n"
         << "Lock position = " << fixed(lock.x) << ", " << fixed(lock.y) << "\n"
         << "Frame,Time,mount,dx,dy,RARawDistance,DECRawDistance,RAGuideDistance,DECGuideDistance,RADuration,"
            "RADirection,DECDuration,DECDirection,XStep,YStep,StarMass,SNR,ErrorCode\n";
    out_.flush();
}

void GuideLog::guideStep(unsigned frame, double seconds, Point offset, const Correction &c, double mass, double snr) {
    // With no pulse the direction column stays empty, since the direction held in the AxisPulse
    // then moved nothing.
    const auto direction = [](const AxisPulse &p) { return p.ms ? std::string(1, letterOf(p.direction)) : ""; };
    out_ << frame << "," << fixed(seconds) << ",\"Mount\"," << fixed(offset.x) << "," << fixed(offset.y) << ","
         << fixed(c.ra.rawDistance) << "," << fixed(c.dec.rawDistance) << "," << fixed(c.ra.guideDistance) << ","
         << fixed(c.dec.guideDistance) << "," << c.ra.ms << "," << direction(c.ra) << "," << c.dec.ms << ","
         << direction(c.dec) << ",,," << fixed(mass, 0) << "," << fixed(snr, 2) << ",0\n";
}

void GuideLog::droppedFrame(unsigned frame, double seconds, double mass, double snr, const std::string &reason) {
    // The run of commas leaves the fields from dx to YStep empty, so mass and SNR still fall under
    // their own columns. ErrorCode is 1 here and 0 for a measured frame, and the reason follows as
    // an extra field.
    out_ << frame << "," << fixed(seconds) << ",\"DROP\",,,,,,,,,,,,," << fixed(mass, 0) << "," << fixed(snr, 2)
         << ",1,\"" << reason << "\"\n";
}

void GuideLog::info(const std::string &text) { out_ << "INFO: " << text << "\n"; }

void GuideLog::guidingEnds() {
    out_ << "Guiding Ends at " << now() << "\n\n";
    out_.flush();
}

} // namespace korvelux::guider

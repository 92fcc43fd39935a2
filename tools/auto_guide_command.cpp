// auto_guide_command.cpp: `guide --auto`: the autoguider on the camera, its PHD2 event server, and a line for each
// step it takes, until Ctrl-C or a client's shutdown.
#include "commands.h"

#include "camera_frames.h"
#include "driver_session.h"
#ifdef KORVELUX_GUIDE_VIEW
#include "guide_view.h"
#endif
#include "guider.h"
#include "interrupt.h"
#include "phd2_server.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace korvelux::tool {
namespace {

using nlohmann::json;

// Formats a JSON number with a forced sign and fixed decimals, so 1.256 prints as "+1.26". A value
// that is not a number, such as null, prints as "+0.00" instead of throwing.
std::string number(const json &v, int decimals = 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.*f", decimals, v.is_number() ? v.get<double>() : 0.0);
    return text;
}

// A length of 0 returns before the direction is read, so the direction needs to be a string only
// when a pulse was sent: "West" and 120 give " -> West 120 ms".
std::string pulse(const json &direction, const json &ms) {
    if (ms == 0) return " -> no pulse";
    return " -> " + direction.get<std::string>() + " " + std::to_string(ms.get<unsigned>()) + " ms";
}

// One line on standard output for each step worth seeing; alerts on standard error.
class StepPrinter {
  public:
    // A scale of 0 means the image scale is unknown; distances are then printed in pixels alone.
    explicit StepPrinter(double pixelScale) : pixelScale_(pixelScale) {}
    // Called by the guider for each event, possibly from a thread other than the main one. An
    // event whose name matches no branch prints nothing. The attributes are const, so operator[]
    // cannot add a missing key: a branch may read with it only keys its event carries.
    void operator()(const guider::GuideEvent &e) {
        const json &a = e.attributes;
        // Held until the line is complete, so events from two threads cannot mix their words.
        std::lock_guard lock(mutex_);
        if (e.name == "StateChanged") {
            std::cout << "state: " << a["State"].get<std::string>() << "\n";
        } else if (e.name == "StarSelected") {
            std::cout << "star selected at " << number(a["X"]) << ", " << number(a["Y"]) << "\n";
        } else if (e.name == "Calibrating") {
            std::cout << "calibrating: " << a["dir"].get<std::string>() << " step " << a["step"] << ", star moved "
                      << number(a["dist"]) << " px\n";
        } else if (e.name == "CalibrationComplete") {
            std::cout << "calibration complete\n";
        } else if (e.name == "CalibrationFailed") {
            std::cout << "calibration failed: " << a["Reason"].get<std::string>() << "\n";
        } else if (e.name == "StartGuiding") {
            std::cout << "guiding\n";
        } else if (e.name == "GuideStep") {
            std::cout << "frame " << a["Frame"] << ": RA " << number(a["RADistanceRaw"]) << " px";
            // Pixels times arc-seconds per pixel: +0.50 px at a scale of 1.2 prints as (+0.60").
            if (pixelScale_ > 0) std::cout << " (" << number(a["RADistanceRaw"].get<double>() * pixelScale_) << "\")";
            std::cout << pulse(a["RADirection"], a["RADuration"]) << ", Dec " << number(a["DECDistanceRaw"]) << " px";
            if (pixelScale_ > 0) std::cout << " (" << number(a["DECDistanceRaw"].get<double>() * pixelScale_) << "\")";
            std::cout << pulse(a["DECDirection"], a["DECDuration"]) << "\n";
        } else if (e.name == "StarLost") {
            std::cout << "frame " << a["Frame"] << ": star lost\n";
        } else if (e.name == "GuidingDithered") {
            std::cout << "dither by " << number(a["dx"]) << ", " << number(a["dy"]) << " px\n";
        } else if (e.name == "SettleDone") {
            if (a["Status"] == 0)
                std::cout << "settled after " << a["TotalFrames"] << " frames\n";
            else
                std::cout << "settling failed: " << a.value("Error", std::string("?")) << "\n";
        } else if (e.name == "Paused" || e.name == "Resumed" || e.name == "GuidingStopped") {
            std::cout << (e.name == "Paused" ? "paused" : e.name == "Resumed" ? "resumed" : "guiding stopped") << "\n";
        } else if (e.name == "Alert") {
            std::cerr << "korvelux: " << a["Type"].get<std::string>() << ": " << a["Msg"].get<std::string>() << "\n";
        }
        // Flushed after each event so that a pipe or a log file shows the step at once and not
        // when the buffer fills.
        std::cout.flush();
    }

  private:
    std::mutex mutex_;
    double pixelScale_;
};

// The last value given for a rig setting of the simulated camera.
std::optional<double> rigSetting(const ToolOptions &options, const std::string &name) {
    // The loop runs to the end instead of stopping at the first match, so a setting given twice
    // takes its later value; one never given stays empty.
    std::optional<double> value;
    for (const auto &[key, v] : options.simulation.settings.rigSettings)
        if (key == name) value = v;
    return value;
}

// Turns the parsed options into the guider's settings. A value the user gave comes first, then
// what the simulated rig implies, then "unknown".
guider::GuiderSettings settingsFrom(const ToolOptions &options) {
    const AutoGuideOptions &o = options.guide.autoGuide;
    const CaptureOptions &c = options.capture;
    guider::GuiderSettings s;
    // On the simulated rig its telescope and pointing are known: the image scale and the declination follow.
    const bool rig = options.simulation.simulate && options.simulation.settings.rig;
    // Arc-seconds per pixel from the pixel size in micrometres and the focal length in
    // millimetres; 206.264806 is the arc-seconds in a radian divided by 1000. A 4 um pixel at 400
    // mm would give about 2.06.
    const double rigScale = 206.264806 * client::SENSOR_PIXEL_UM / rigSetting(options, "focal_length").value_or(400);
    const auto pointingRa = rigSetting(options, "pointing_ra");
    s.frames.exposureMs = c.exposureMs;
    s.frames.binning = c.binning;
    // The guider takes one gain, the second of the three. A single --gain value fills all three,
    // so the choice matters only when three are given.
    s.frames.gainPercent = c.gainPercent[1];
    s.frames.window = c.window;
    // 0 stands for an unknown scale, which makes StepPrinter leave out the arc-seconds.
    s.pixelScale = o.pixelScale > 0 ? o.pixelScale : rig ? rigScale : 0;
    s.declination = o.declination;
    // The rig's declination counts only when its right ascension was also given and is not
    // negative. It may still come out empty when no pointing_dec was given.
    if (!s.declination && rig && pointingRa && *pointingRa >= 0) s.declination = rigSetting(options, "pointing_dec");
    s.search.maxStars = o.maxStars;
    s.dec.mode = guider::decModeNamed(o.decMode).value_or(guider::DecMode::Auto);
    return s;
}

} // namespace

// Sets up driver, camera, log, guider and server in that order and takes them down in reverse.
// Ctrl-C is the normal end here, so it returns Success, unlike an interrupted capture.
ExitStatus runAutoGuide(const ToolOptions &options) {
    const AutoGuideOptions &o = options.guide.autoGuide;
    ExitStatus failure{};
    const auto library = loadDriver(options.simulation, failure);
    if (!library) return failure;
    auto camera = openCamera(library);
    if (!camera) return ExitStatus::Failure;
    client::ReconnectPolicy policy;
    policy.enabled = o.reconnect;
    policy.replugSimulatedCamera = options.simulation.simulate;
    policy.report = [](const client::ReconnectEvent &e) {
        if (e.step == client::ReconnectStep::Started)
            std::cerr << "korvelux: the camera left the bus; waiting for it\n";
        if (e.step == client::ReconnectStep::Back) std::cerr << "korvelux: the camera is back\n";
        if (e.step == client::ReconnectStep::GaveUp) std::cerr << "korvelux: " << e.message << "\n";
    };
    // Set before the guider exists, so the policy already holds for its first frame.
    camera->setReconnectPolicy(policy);

    // Declared outside the guider's block because the guider keeps a pointer to it and must be
    // gone before the stream is.
    std::ofstream log;
    if (!o.logFile.empty()) {
        // Appending keeps the sessions already in the file.
        log.open(o.logFile, std::ios::app);
        if (!log) {
            std::cerr << "korvelux: cannot write the guide log " << o.logFile << "\n";
            return ExitStatus::Failure;
        }
    }
    // Set by the server's shutdown callback on another thread and polled by the waiting loop
    // below, hence atomic.
    std::atomic<bool> shutdown{false};
    // One object fills both of the guider's first two roles and refers to the open camera, so it
    // must outlive the guider and go unused after the camera closes.
    guider::CameraFrames frames(*camera);
    const guider::GuiderSettings settings = settingsFrom(options);
    StepPrinter printer(settings.pixelScale);
    ExitStatus status = ExitStatus::Success;
    {
        // This block bounds the guider's life: it is destroyed at the closing brace, before the
        // camera is closed.
        guider::Guider guider(frames, frames, settings);
        guider.addListener([&](const guider::GuideEvent &e) { printer(e); });
        if (log.is_open()) guider.setLog(&log);
        std::unique_ptr<guider::Phd2Server> server;
        try {
            // The constructor throws when the server cannot start, for instance on a port already
            // in use. The early return then destroys the guider on the way out.
            server = std::make_unique<guider::Phd2Server>(guider, o.bind, o.port, 1, guider::ServerLimits{},
                                                          guider::MethodContext{[&] { shutdown = true; }});
        } catch (const std::runtime_error &e) {
            std::cerr << "korvelux: " << e.what() << "\n";
            return ExitStatus::Failure;
        }
        // A colon occurs only in an IPv6 address, which needs brackets before a port: ::1 prints
        // as [::1]:4400.
        const bool v6 = o.bind.find(':') != std::string::npos;
#ifdef KORVELUX_GUIDE_VIEW
        std::unique_ptr<guider::GuideView> view;
        if (o.viewPort) {
            try {
                view = std::make_unique<guider::GuideView>(guider, o.bind, *o.viewPort);
            } catch (const std::runtime_error &e) {
                std::cerr << "korvelux: the guiding page: " << e.what() << "\n";
                return ExitStatus::Failure;
            }
            // The port is asked of the page, not taken from the option, because an option of 0
            // lets the system choose.
            std::cout << "guiding page on http://" << (v6 ? "[" : "") << o.bind << (v6 ? "]" : "") << ":"
                      << view->port() << "/\n";
        }
#else
        // Guiding goes on without the page; the option is not an error in such a build.
        if (o.viewPort) std::cerr << "korvelux: this build has no guiding page (it needs libmicrohttpd)\n";
#endif
        std::cout << "PHD2 event server on " << (v6 ? "[" : "") << o.bind << (v6 ? "]" : "") << ":" << server->port()
                  << "; Ctrl-C ends\n"
                  << std::flush;
        if (o.guideAtOnce) {
            // A returned text is the reason for refusal. The Failure status then skips the waiting
            // loop but still goes through the orderly shutdown below.
            if (const auto refused = guider.guide({}, false)) {
                std::cerr << "korvelux: " << *refused << "\n";
                status = ExitStatus::Failure;
            }
        }
        // The guider and the server work on their own threads; this one waits for the end.
        while (status == ExitStatus::Success && !interrupted() && !shutdown)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Capture stops while the page and the server still exist. Both were built on the guider,
        // so they are released next, ahead of it.
        guider.stopCapture();
#ifdef KORVELUX_GUIDE_VIEW
        view.reset();
#endif
        server.reset();
    } // the guider stops the pulses as it goes
    // Printed after the block so that it is true: the guider has already been destroyed.
    std::cout << "stopped; guide pulses ended\n";
    camera->close();
    return status;
}

} // namespace korvelux::tool

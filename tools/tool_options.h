// tool_options.h: what the user asked the tool to do, after the command line has been checked.
#pragma once

#include "korvelux/client/settings.h"
#include "korvelux/client/simulation.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvelux::tool {

using client::DEFAULT_GAIN_PERCENT;
using client::MAX_EXPOSURE_MS;
using client::SENSOR_HEIGHT;
using client::SENSOR_WIDTH;
using client::Window;
using client::windowOnSensor;

enum class ExitStatus : int {
    Success = 0,
    Failure = 1,  // no camera, a frame that never came, a file that could not be written
    BadInput = 2, // rejected before the camera is touched
    Interrupted = 130,
};

struct SimulationOptions {
    bool simulate = false;
    client::SimulationOptions settings; // time scale, faults and rig of the simulated camera
};

// Fits, Png and Raw write one file per frame; Ser one video file per run.
enum class OutputFormat { Fits, Png, Raw, Ser };

// capture --reconnect: how often in one run, and how long each wait for the camera may last.
inline constexpr unsigned MAX_RECONNECTS = 10;
inline constexpr unsigned RECONNECT_WAIT_S = 300;

struct CaptureOptions {
    unsigned exposureMs = 1000;
    unsigned count = 1;
    // Record for this many seconds (real time, from the first frame's start) instead of count frames.
    std::optional<unsigned> durationS;
    Window window;
    unsigned binning = 1;
    std::array<unsigned, 3> gainPercent{DEFAULT_GAIN_PERCENT, DEFAULT_GAIN_PERCENT, DEFAULT_GAIN_PERCENT};
    std::optional<unsigned> vblank;
    std::vector<OutputFormat> formats{OutputFormat::Fits};
    bool colour = false;
    std::string outputDir = ".";
    // Written into a SER file's header.
    std::string observer;
    std::string telescope;
    // After a failed frame: close, wait for the camera to come back, reopen and take the frame again.
    bool reconnect = false;
    // Print each frame's focus metrics on standard output, a line after its files.
    bool metrics = false;
    // The simulated rig's telescope, for the FITS header; none off the rig.
    std::optional<client::RigOptics> optics;
};

enum class GuideAxes { X, Y, Both };

// guide --auto: the autoguider and its PHD2 event server; frames with capture's exposure, window, binning and gain.
struct AutoGuideOptions {
    bool enabled = false;
    std::string bind = "127.0.0.1"; // this machine only, unless the user opens it to the network
    unsigned port = 4400;           // PHD2's own; 0 takes a free port
    std::string logFile;            // the guide log, in PHD2's format; none when empty
    double pixelScale = 0;          // arc-seconds per unbinned pixel; 0 when not known
    std::optional<double> declination;
    unsigned maxStars = 5;
    std::string decMode = "Auto";
    bool guideAtOnce = false;         // calibrate if needed and guide without waiting for a client
    bool reconnect = true;            // the camera reopened when it drops off the bus
    std::optional<unsigned> viewPort; // the guiding page in a browser, on bind; none when not asked for
};

struct GuideOptions {
    AutoGuideOptions autoGuide;
    unsigned direction = 0;
    // A pulse on both axes of one length, or per axis; an axis not named gets no pulse.
    std::optional<int> ms;
    std::optional<int> xMs;
    std::optional<int> yMs;
    std::optional<GuideAxes> stop;
};

// live: where the page is served and who may see it.
struct LiveOptions {
    std::string bind = "127.0.0.1";        // this machine only, unless the user opens it to the network
    unsigned port = 8080;                  // 0 takes a free port
    std::string authFile;                  // "user:password", as the Alpaca server takes it
    std::vector<std::string> allowedHosts; // names a browser may use besides the machine's own (without auth)
    unsigned maxViewers = 8;               // image and event streams open at once; a page holds one
};
inline constexpr unsigned MAX_LIVE_VIEWERS = 64;

enum class Command { Info, Capture, Guide, Live };

struct ToolOptions {
    Command command = Command::Info;
    SimulationOptions simulation;
    CaptureOptions capture;
    GuideOptions guide;
    LiveOptions live; // with capture's exposure, gain, binning, window and colour
};

} // namespace korvelux::tool

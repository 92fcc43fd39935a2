// command_line.cpp: the tool's subcommands and options on CLI11, with the checks that reject bad input.
#include "command_line.h"

#include "auto_guide_options.h"

#include "korvelux/formats/ser_file.h"

#include "korvelux/client/checked_number.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/simulation_command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <limits>

namespace korvelux::tool {

namespace {

// The library multiplies guide durations by ten in a signed 32-bit word.
constexpr long long MAX_GUIDE_MS = std::numeric_limits<int>::max() / 10;
// 65510 + 25 = 65535, the largest 16-bit value; one line more would wrap to 0.
constexpr long long MAX_VBLANK = 65510; // the register takes the lines plus 25 in 16 bits

// A whole decimal number, optionally signed; hexadecimal with 0x when allowHex.
bool parseWholeNumber(const std::string &text, long long &value, bool allowHex = false) {
    // On a false return the value may already hold the leading digits, as with "12ms", so callers
    // must not use it then.
    const char *first = text.data();
    const char *last = text.data() + text.size();
    int base = 10;
    bool negative = false;
    // Takes one sign at most and remembers whether it was a minus.
    if (first != last && (*first == '-' || *first == '+')) negative = *first++ == '-';
    // The prefix counts only with something after it. A bare "0x" stays decimal and fails below,
    // because reading stops at the x. "0x1F" gives 31 and "-0x10" gives -16.
    if (allowHex && last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        base = 16;
        first += 2;
    }
    // from_chars accepts a minus sign itself, so without this test "--5" would read as 5 and
    // "0x-5" as -5. An empty text or a lone sign ends here too.
    if (first == last || *first == '-' || *first == '+') return false;
    // from_chars skips no spaces, ignores the locale and reports overflow through ec. Comparing
    // end with last refuses trailing text such as "12ms" or "1.5".
    const auto [end, ec] = std::from_chars(first, last, value, base);
    if (ec != std::errc() || end != last) return false;
    // Cannot overflow, since the digits were read as a positive long long.
    if (negative) value = -value;
    return true;
}

// Builds a CLI11 validator that returns an empty string for good input and the message otherwise.
// The bounds are cast to unsigned, so low must not be negative and high must fit. The lambda
// copies its captures because it runs at parse time, long after this function has returned.
CLI::Validator wholeNumberIn(long long low, long long high, const std::string &what, bool allowHex = false) {
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            // Read as signed so that -1 reaches the range check and gets the range message, not a
            // complaint about its form.
            long long value = 0;
            if (!parseWholeNumber(text, value, allowHex)) return "'" + text + "' is not a whole number";
            // The range is checked as every front end checks the camera's numbers.
            const client::CheckedNumber checked = client::wholeNumber(
                what, static_cast<double>(value), static_cast<unsigned>(low), static_cast<unsigned>(high));
            if (!checked.value) return checked.problem;
            // CLI11 converts the text to the option's type after this, so "0x5" is handed on as
            // "5". The change survives only when the validator is attached with transform();
            // check() works on a copy.
            if (allowHex) text = std::to_string(value); // the option stores the decimal form
            return {};
        },
        "");
}

// Separate from wholeNumberIn so that a negative and an overlong exposure each get a message of
// their own. 0 is accepted.
CLI::Validator exposureCheck() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            long long ms = 0;
            if (!parseWholeNumber(text, ms)) return "'" + text + "' is not a whole number of milliseconds";
            if (ms < 0) return "an exposure cannot be negative (" + text + " ms)";
            if (ms > MAX_EXPOSURE_MS)
                return text + " ms is longer than the camera's maximum exposure of " + std::to_string(MAX_EXPOSURE_MS) +
                       " ms";
            return {};
        },
        "");
}

// Compares the text itself, so "01" and "+2" are refused although they are the same numbers.
CLI::Validator binningCheck() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            if (text == "1" || text == "2") return {};
            return "binning must be 1 or 2, not " + text;
        },
        "");
}

// Lower case only. finishCapture relies on these four names: whatever is not png, raw or ser
// becomes FITS there, so a format added here must be added there too.
CLI::Validator formatCheck() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            if (text == "fits" || text == "png" || text == "raw" || text == "ser") return {};
            return "the format must be fits, png, raw or ser, not '" + text + "'";
        },
        "");
}

// CLI11 puts the option's name before the message itself.
CLI::Validator serTextCheck() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            if (const auto problem = formats::problemWithSerText(text)) return *problem;
            return {};
        },
        "");
}

// finishGuide treats a text other than x or y as both axes, which is right only because this check
// lets nothing else through.
CLI::Validator stopCheck() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            if (text == "x" || text == "y" || text == "both") return {};
            return "the axis to stop must be x, y or both, not '" + text + "'";
        },
        "");
}

// --gain, the same for every command that takes frames: one value for all three gains, or three.
void addGainOption(CLI::App &command, std::vector<long long> &gain) {
    // The delimiter splits "20,30,45" before the check, so the check sees one number at a time.
    // How many were given is tested later, in finishCapture.
    command
        .add_option("--gain", gain,
                    "Gain in percent, 0 to " + std::to_string(client::MAX_GAIN_PERCENT) +
                        ": one value for all three gains, or three (default " + std::to_string(DEFAULT_GAIN_PERCENT) +
                        ")")
        ->type_name("PCT[,PCT,PCT]")
        ->delimiter(',')
        ->check(wholeNumberIn(0, 100, "a gain"));
}

// Holds the values that need a second step after parsing, because they depend on a count or on
// another option. An empty vector or string means the option was not given. The subcommands share
// these fields, which works because exactly one of them is parsed in a run.
struct RawCommandLine {
    client::SimulationCommandLine simulation;
    // capture
    std::vector<long long> roi;
    // One or three values, each already between 0 and 100, so the later cast to unsigned loses
    // nothing.
    std::vector<long long> gain;
    std::vector<std::string> formats;
    // guide
    std::string stop;
};

// Every subcommand writes to the same raw.simulation, so the options are read back in one place
// whichever command ran.
void addSimulationOptions(CLI::App *command, RawCommandLine &raw) {
    client::addSimulationOptions(*command, raw.simulation);
}

// The footers are raw strings printed with their spaces and line breaks as they stand, so the
// columns have to be aligned here. The exit codes listed must agree with ExitStatus.
const char *const MAIN_EXAMPLES = R"(Examples:
  korvelux info                          is a camera there, and which firmware does it run?
  korvelux capture --exposure 2000 --count 10 --output night1
                                         ten 2 s frames of the whole sensor as FITS
  korvelux capture --simulate --count 3 --exposure 500 --format fits --format png --colour --output captures
                                         three frames of the simulated camera as colour FITS and PNG
  korvelux guide --direction 1 --ms 150  a 150 ms guide pulse towards +X (bit 0)
  korvelux guide --stop both             end the guide pulses on both axes
  korvelux live --exposure 500           focus in a browser: open the URL printed on the first line

Run 'korvelux COMMAND --help' for the options of a command.
Exit status: 0 done, 1 no camera or a failed capture, 2 bad input, 130 interrupted.)";

// The metrics sample shows the order of words that scripts read, so it has to follow the line the
// capture writes.
const char *const CAPTURE_EXAMPLES = R"(Examples:
  korvelux capture --exposure 5000 --count 20 --gain 50 --output m42
      twenty 5 s raw frames of the whole sensor, as FITS files in m42/
  korvelux capture --roi 512,384,1024,768 --bin 2 --format png --format fits
      a 512 x 384 binned image of the sensor's centre, as PNG and FITS
  korvelux capture --exposure 100 --gain 20,30,45 --colour --format png
      one colour PNG with three separate gains
  korvelux capture --simulate --sim-speed 100 --count 5 --format raw
      five frames of the simulated camera, a hundred times faster than real time
  korvelux capture --roi 704,528,640,480 --exposure 10 --gain 50 --duration 120 --format ser
      two minutes of 640 x 480 video of the sensor's centre, as one SER file
  korvelux capture --simulate --exposure 200 --duration 60 --format raw --metrics
      a minute of frames with the focus metrics of each: watch hfr fall as the focus improves

Files are named korvelux_YYYYMMDD_HHMMSS_NNN.EXT after the UTC start of the exposure
and the frame number; each is written under a temporary name and renamed when
complete. Standard output lists one written file per line; with --metrics each
frame's files are followed by one line of words that starts with "metrics ":
  metrics frame=3 stars=20 hfr=1.574 fwhm=3.206 peak=212 saturated_percent=0.0000 background=8.73 noise=3.77
hfr and fwhm are the medians over the stars found, in the image's pixels (nan when
none counts); background and noise are the sky's ADU per pixel.
SER video is one file per run, korvelux_YYYYMMDD_HHMMSS.ser after the first frame's
UTC start, written as the frames come: after Ctrl-C it is complete, and after a kill
every frame written is there for a reader that counts frames by the file's size.)";

#ifdef KORVELUX_TOOL_LIVE
// Sits under the same build switch as the live command that prints it; otherwise the constant
// would be unused.
const char *const LIVE_EXAMPLES = R"(Examples:
  korvelux live --exposure 500 --gain 40
      focus in a browser on this machine: open the URL printed on the first line
  korvelux live --simulate --exposure 200 --port 0
      the simulated camera, on a free port
  korvelux live --bind 0.0.0.0 --auth-file ~/.config/korvelux/live.auth
      open to the network on purpose, with a user and password ("user:password" in a file
      only its owner may read)

Endpoints: / the page, /stream.mjpg, /frame.jpg, /metrics, /events and POST /settings.
Ctrl-C ends it, with the camera closed.)";
#endif

const char *const GUIDE_EXAMPLES = R"(Examples:
  korvelux guide --direction 0x5 --ms 200           +X and +Y (bits 0 and 2), 200 ms on each axis
  korvelux guide --direction 1 --x-ms 150           +X (bit 0) for 150 ms, nothing on Y
  korvelux guide --direction 0xA --x-ms 80 --y-ms 120
                                                    -X for 80 ms and -Y for 120 ms (bits 1 and 3)
  korvelux guide --stop x                           end the pulse on the X axis
  korvelux guide --auto --simulate --exposure 1000  the autoguider, driven by Ekos, NINA or scripts through
                                                    the PHD2 event protocol on 127.0.0.1:4400
  korvelux guide --auto --guide --log guide.txt     guide at once, writing a PHD2 guide log

The direction word goes to the camera's guide port unchanged. On the simulated
camera bit 0 moves +X, bit 1 -X, bit 2 +Y and bit 3 -Y; opposite bits cancel,
so 0x3 moves nothing.)";

// Checks what a validator for one value cannot see, such as how many values came and whether they
// fit together, and fills the capture options. It returns the message for the user, or nothing
// when all is well. On an error the options may be half filled, so the caller must drop them. The
// live command and guide --auto use it too; having no --format, they keep the default formats.
std::optional<std::string> finishCapture(const RawCommandLine &raw, CaptureOptions &capture) {
    if (!raw.roi.empty()) {
        if (raw.roi.size() != 4) return "--roi: give the window as X,Y,W,H";
        // The casts are sound because each number was checked to lie between 0 and 100000.
        capture.window = Window{static_cast<unsigned>(raw.roi[0]), static_cast<unsigned>(raw.roi[1]),
                                static_cast<unsigned>(raw.roi[2]), static_cast<unsigned>(raw.roi[3])};
        // Each number can be in range while the window is not: 1024,768,1025,768 would end at
        // column 2049 of a sensor 2048 wide.
        if (!windowOnSensor(capture.window))
            return "--roi: the window " + std::to_string(raw.roi[0]) + "," + std::to_string(raw.roi[1]) + "," +
                   std::to_string(raw.roi[2]) + "," + std::to_string(raw.roi[3]) + " lies outside the " +
                   std::to_string(SENSOR_WIDTH) + " x " + std::to_string(SENSOR_HEIGHT) + " sensor (or has no pixels)";
    }
    // Computed for the default window too, since --bin and --colour also act without --roi. A
    // window one pixel wide at binning 2 leaves a width of 0.
    const client::FrameGeometry image = client::geometryOf(capture.window, capture.binning);
    if (image.width == 0 || image.height == 0) return "--roi: at binning 2 the window must be at least 2 x 2 pixels";
    // Tested after the empty image, so here the raw image has pixels but too few rows for colour.
    if (capture.colour && client::colourLayoutOf(image).height == 0)
        return "--colour: a colour image needs a raw image of at least 2 rows and 2 columns (3 rows when the window "
               "starts on an odd row)";
    // One value goes to all three gains and three go in order. Two values, as in 20,30, are
    // refused because it is unclear which gain was left out.
    if (!raw.gain.empty()) {
        if (raw.gain.size() == 1)
            capture.gainPercent.fill(static_cast<unsigned>(raw.gain[0]));
        else if (raw.gain.size() == 3)
            for (int i = 0; i < 3; ++i)
                capture.gainPercent[i] = static_cast<unsigned>(raw.gain[i]);
        else
            return "--gain: give one percentage for all three gains, or three";
    }
    if (!raw.formats.empty()) {
        // The default goes first; otherwise --format png would write FITS files as well.
        capture.formats.clear();
        for (const std::string &f : raw.formats) {
            const OutputFormat format = f == "png"   ? OutputFormat::Png
                                        : f == "raw" ? OutputFormat::Raw
                                        : f == "ser" ? OutputFormat::Ser
                                                     : OutputFormat::Fits;
            // Keeps the first mention of each format: png,fits,png gives png and then fits. A
            // repeat would write the same file twice.
            if (std::find(capture.formats.begin(), capture.formats.end(), format) == capture.formats.end())
                capture.formats.push_back(format);
        }
    }
    return std::nullopt;
}

// Decides which of the three uses of guide was meant: automatic, stop or pulse. directionGiven
// comes separately because the stored direction word does not tell an omitted option from one
// given as 0.
std::optional<std::string> finishGuide(const RawCommandLine &raw, GuideOptions &guide, bool directionGiven) {
    if (guide.autoGuide.enabled) {
        // These are tested by hand because --auto is declared apart from the pulse options, with
        // no excludes() between them.
        if (!raw.stop.empty() || guide.ms || guide.xMs || guide.yMs || directionGiven)
            return "guide --auto: the autoguider sends its own pulses; leave out --direction, --ms, --x-ms, --y-ms "
                   "and --stop";
        return std::nullopt;
    }
    // A stop needs no direction or length. CLI11 has already refused --stop together with either,
    // so nothing is ignored here.
    if (!raw.stop.empty()) {
        guide.stop = raw.stop == "x" ? GuideAxes::X : raw.stop == "y" ? GuideAxes::Y : GuideAxes::Both;
        return std::nullopt;
    }
    // Comes before the direction test, so --direction alone is told what a pulse needs, while --ms
    // 100 alone is told that the direction is missing.
    if (!guide.ms && !guide.xMs && !guide.yMs)
        return "guide: give a pulse (--direction with --ms, or with --x-ms and/or --y-ms) or --stop x|y|both";
    if (!directionGiven) return "guide: a pulse needs --direction";
    return std::nullopt;
}

} // namespace

// Declares the options, parses, then runs the checks that span several options. The result has
// options only when everything passed, exitStatus set to BadInput after an error, and neither
// filled in after --help, which has then been printed.
ParsedCommandLine parseCommandLine(int argc, const char *const *argv) {
    // The options below are bound by reference to this object and to raw, so both have to stay in
    // place until parse() has finished.
    ToolOptions options;
    RawCommandLine raw;

    CLI::App app{"korvelux: capture frames and guide with the korvelux camera, real or simulated.", "korvelux"};
    app.footer(MAIN_EXAMPLES);
    // Exactly one subcommand. This is also what lets capture, live and guide share fields of
    // options.capture and raw without overwriting each other.
    app.require_subcommand(1, 1);

    CLI::App *info = app.add_subcommand("info", "Open the camera and show its firmware version, sensor and notice");
    addSimulationOptions(info, raw);

    CLI::App *capture =
        app.add_subcommand("capture", "Take frames and write them as FITS, PNG or raw files, or as one SER video");
    // The live and guide commands bind their exposure, binning and other frame options to this
    // same object.
    CaptureOptions &c = options.capture;
    capture
        ->add_option("--exposure", c.exposureMs,
                     "Exposure time in milliseconds, 0 to " + std::to_string(MAX_EXPOSURE_MS) + " (default 1000)")
        ->type_name("MS")
        ->check(exposureCheck());
    capture->add_option("--count", c.count, "Number of frames (default 1)")
        ->type_name("N")
        ->check(wholeNumberIn(1, 1000000, "the frame count"));
    // Fetched as a pointer because excludes() below needs the option itself. The exclusion works
    // both ways, whichever of the two comes first on the line.
    CLI::Option *count = capture->get_option("--count");
    // The field stays empty unless given, and runCapture takes that as the sign to count frames
    // instead of seconds.
    capture
        ->add_option("--duration", c.durationS,
                     "Record for this many seconds (1 to 86400) instead of a number of frames: for video")
        ->type_name("SECONDS")
        ->check(wholeNumberIn(1, 86400, "the duration"))
        ->excludes(count);
    // 100000 is a coarse limit that keeps the numbers small enough to cast; whether the window
    // fits the sensor is decided in finishCapture, once all four are known.
    capture->add_option("--roi", raw.roi, "Window on the 2048 x 1536 sensor, in unbinned pixels (default: all of it)")
        ->type_name("X,Y,W,H")
        ->delimiter(',')
        ->check(wholeNumberIn(0, 100000, "a window coordinate"));
    capture->add_option("--bin", c.binning, "Binning, 1 or 2 (default 1); 2 halves the image in each direction")
        ->type_name("1|2")
        ->check(binningCheck());
    addGainOption(*capture, raw.gain);
    // When absent the field stays unset and the camera's own blanking is used, so the default
    // cannot be written as a number.
    capture->add_option("--vblank", c.vblank, "Vertical blanking in lines (default: the camera's)")
        ->type_name("N")
        ->check(wholeNumberIn(0, MAX_VBLANK, "the vertical blanking"));
    // The delimiter allows "--format png,fits" as well as repeating the option; both end up in one
    // list.
    capture
        ->add_option("--format", raw.formats,
                     "File format, repeatable: fits, png or raw (a file per frame), or ser (one 8-bit SER video "
                     "file for the run; default fits)")
        ->type_name("fits|png|raw|ser")
        ->delimiter(',')
        ->check(formatCheck());
    // Two spellings of one flag; giving either sets it.
    capture->add_flag("--colour,--color", c.colour,
                      "Reconstruct colour for PNG and FITS (one row fewer than the raw image); raw and SER files stay "
                      "raw");
    capture->add_option("--observer", c.observer, "The observer's name, for the SER header (at most 40 characters)")
        ->type_name("NAME")
        ->check(serTextCheck());
    capture->add_option("--telescope", c.telescope, "The telescope, for the SER header (at most 40 characters)")
        ->type_name("NAME")
        ->check(serTextCheck());
    // Not checked here. runCapture prepares the folder before it loads the driver and reports a
    // bad one as bad input.
    capture
        ->add_option("--output", c.outputDir, "Folder for the files, created when missing (default: the current one)")
        ->type_name("DIR");
    // The wait and the limit in the text come from the constants the capture loop uses, so help
    // and behaviour cannot drift apart.
    capture->add_flag("--reconnect", c.reconnect,
                      "After a frame that failed (the camera dropped off the bus), close the camera, wait up to " +
                          std::to_string(RECONNECT_WAIT_S) +
                          " s for it to come back, open it again with the same "
                          "settings and take the frame again; at most " +
                          std::to_string(MAX_RECONNECTS) +
                          " times in a run. Off by default: at the telescope a failure should stop the run "
                          "and show at once");
    capture->add_flag("--metrics", c.metrics,
                      "Print each frame's focus metrics on standard output, one line after its files: "
                      "metrics frame=N stars=S hfr=H fwhm=F peak=P saturated_percent=X background=B noise=D "
                      "(sizes in the image's pixels, nan with no star)");
    capture->footer(CAPTURE_EXAMPLES);
    addSimulationOptions(capture, raw);

#ifdef KORVELUX_TOOL_LIVE
    // The live command exists only in builds with KORVELUX_TOOL_LIVE; its second block, after the
    // parse, must stand under the same switch because it uses this pointer.
    CLI::App *live = app.add_subcommand("live", "Serve a live view with focus metrics to a browser, until Ctrl-C");
    LiveOptions &l = options.live;
    live->add_option("--exposure", c.exposureMs,
                     "Exposure time in milliseconds, 0 to " + std::to_string(MAX_EXPOSURE_MS) + " (default 1000)")
        ->type_name("MS")
        ->check(exposureCheck());
    live->add_option("--roi", raw.roi, "Window on the 2048 x 1536 sensor, in unbinned pixels (default: all of it)")
        ->type_name("X,Y,W,H")
        ->delimiter(',')
        ->check(wholeNumberIn(0, 100000, "a window coordinate"));
    live->add_option("--bin", c.binning, "Binning, 1 or 2 (default 1)")->type_name("1|2")->check(binningCheck());
    addGainOption(*live, raw.gain);
    live->add_flag("--colour,--color", c.colour, "Show colour reconstructed from the mosaic instead of the mosaic");
    live->add_option("--bind", l.bind,
                     "Address to serve on (default 127.0.0.1: this machine only; 0.0.0.0 or :: opens it to the "
                     "network)")
        ->type_name("ADDRESS");
    // 0 passes the check on purpose, as a request for a free port.
    live->add_option("--port", l.port, "Port to serve on (default 8080; 0 takes a free port)")
        ->type_name("PORT")
        ->check(wholeNumberIn(0, 65535, "the port"));
    live->add_option("--auth-file", l.authFile,
                     "Ask for the user and password in this file (\"user:password\" on its first line; readable by "
                     "its owner only)")
        ->type_name("FILE");
    live->add_option("--allow-host", l.allowedHosts,
                     "Without --auth-file, answer to this name too (besides localhost and this machine's own names "
                     "and addresses); repeatable. A browser that uses any other name is refused")
        ->type_name("NAME");
    // The lower bound of 1 keeps at least one page able to open its stream.
    live->add_option("--max-viewers", l.maxViewers,
                     "Image and event streams open at once (default 8; an open page holds one); one more is refused")
        ->type_name("N")
        ->check(wholeNumberIn(1, MAX_LIVE_VIEWERS, "the number of viewers"));
    live->footer(LIVE_EXAMPLES);
    addSimulationOptions(live, raw);
#endif

    CLI::App *guide = app.add_subcommand(
        "guide", "Send a guide pulse on one or both axes, stop the pulses, or guide automatically (--auto)");
    GuideOptions &g = options.guide;
    // transform() and not check(), because the validator rewrites hexadecimal as decimal: 0xA is
    // stored as "10" before it is converted. The pointer is kept to ask later whether the option
    // was given.
    CLI::Option *direction =
        guide->add_option("--direction", g.direction, "Direction word for the guide port, decimal or 0x hexadecimal")
            ->type_name("WORD")
            ->transform(wholeNumberIn(0, 0xFFFF, "the direction word", true));
    // MAX_GUIDE_MS is 2147483647 / 10 = 214748364. Ten times that is 2147483640, which still fits
    // in a signed 32-bit word; 214748365 would not. 0 is accepted.
    CLI::Option *ms = guide->add_option("--ms", g.ms, "Pulse length on both axes, in milliseconds")
                          ->type_name("N")
                          ->check(wholeNumberIn(0, MAX_GUIDE_MS, "a pulse length"));
    CLI::Option *xMs = guide->add_option("--x-ms", g.xMs, "Pulse length on the X axis, in milliseconds")
                           ->type_name("N")
                           ->check(wholeNumberIn(0, MAX_GUIDE_MS, "a pulse length"));
    CLI::Option *yMs = guide->add_option("--y-ms", g.yMs, "Pulse length on the Y axis, in milliseconds")
                           ->type_name("N")
                           ->check(wholeNumberIn(0, MAX_GUIDE_MS, "a pulse length"));
    CLI::Option *stop = guide->add_option("--stop", raw.stop, "Stop the pulses on an axis: x, y or both")
                            ->type_name("x|y|both")
                            ->check(stopCheck());
    // --ms sets both axes, so it cannot stand beside a length for one axis. --x-ms and --y-ms may
    // be given together.
    ms->excludes(xMs)->excludes(yMs);
    // A stop stands alone: beside a length or a direction it would be unclear whether to end a
    // pulse or start one.
    stop->excludes(ms)->excludes(xMs)->excludes(yMs)->excludes(direction);
    // These frame options are for --auto. They fill options.capture, from which settingsFrom takes
    // the guider's exposure, binning, gain and window.
    guide->add_option("--exposure", c.exposureMs, "guide --auto: exposure in milliseconds (default 1000)")
        ->type_name("MS")
        ->check(exposureCheck());
    guide->add_option("--roi", raw.roi, "guide --auto: window on the sensor, unbinned pixels (default: all of it)")
        ->type_name("X,Y,W,H")
        ->delimiter(',')
        ->check(wholeNumberIn(0, 100000, "a window coordinate"));
    guide->add_option("--bin", c.binning, "guide --auto: binning, 1 or 2 (default 1)")
        ->type_name("1|2")
        ->check(binningCheck());
    addGainOption(*guide, raw.gain);
    addAutoGuideOptions(*guide, g.autoGuide);
    guide->footer(GUIDE_EXAMPLES);
    addSimulationOptions(guide, raw);

    ParsedCommandLine result;
    // The two help exceptions derive from ParseError, so they have to be caught before it;
    // otherwise --help would end as bad input.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        // exit() prints the help text. The code it returns is dropped, and the untouched result
        // tells the caller that there is nothing to run.
        app.exit(e);
        return result;
    } catch (const CLI::CallForAllHelp &e) {
        app.exit(e);
        return result;
    } catch (const CLI::ParseError &e) {
        // CLI11 reports a mistyped command as a missing one; name it instead.
        const bool unknownCommand = argc > 1 && argv[1][0] != '-' && app.get_subcommands().empty();
        // A first word that is no option, with no subcommand recognised, means the command was
        // mistyped, as in "korvelux captrue". With "korvelux capture --bad" the subcommand is
        // known, so CLI11's own message is used.
        if (unknownCommand)
            std::cerr << "korvelux: unknown command '" << argv[1]
                      << "' (the commands are info, capture, guide and live)";
        else
            std::cerr << "korvelux: " << e.what();
        // The leading line break ends whichever message was printed above; neither ends its own
        // line.
        std::cerr << "\nRun with --help for the options and examples.\n";
        result.exitStatus = ExitStatus::BadInput;
        return result;
    }

    std::optional<std::string> problem;
    // One of the blocks from here on runs, as one subcommand was parsed. Info has nothing to check
    // across its options.
    if (info->parsed()) options.command = Command::Info;
    if (capture->parsed()) {
        options.command = Command::Capture;
        problem = finishCapture(raw, options.capture);
    }
    if (guide->parsed()) {
        options.command = Command::Guide;
        // count() tells whether the option appeared on the line, whatever its value.
        problem = finishGuide(raw, options.guide, direction->count() > 0);
        // The frame options matter to guide only in automatic mode, so a single pulse never fails
        // over them. Testing problem first keeps the earlier message from being overwritten.
        if (!problem && options.guide.autoGuide.enabled) problem = finishCapture(raw, options.capture);
    }
#ifdef KORVELUX_TOOL_LIVE
    if (live->parsed()) {
        options.command = Command::Live;
        // The same checks as for capture, since live fills the same window, gain, binning and
        // colour fields.
        problem = finishCapture(raw, options.capture);
    }
#endif
    // All commands report here, so each problem is a plain sentence without the program's name or
    // a line break.
    if (problem) {
        std::cerr << "korvelux: " << *problem << "\n";
        result.exitStatus = ExitStatus::BadInput;
        return result;
    }

    // Left until the checks have passed, because the simulation options need no check against the
    // other options here.
    options.simulation.simulate = raw.simulation.simulate;
    options.simulation.settings = client::simulationOptions(raw.simulation);
    // The optics are known only for the simulated rig; with the real camera the field keeps its
    // default.
    if (options.simulation.simulate) options.capture.optics = client::rigOptics(options.simulation.settings);
    // The only place the options are stored, so a caller that finds them can rely on every check
    // above having passed.
    result.options = options;
    return result;
}

} // namespace korvelux::tool

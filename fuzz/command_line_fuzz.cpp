// command_line_fuzz.cpp: the tool's command line on fuzzed arguments: it never throws, and what it accepts is in range.
#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace korvelux::tool;

// The text completes "the command line accepted ...", so it names the violation, while ok is the
// condition that must hold. Aborting makes libFuzzer keep the input.
void check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "the command line accepted %s\n", what);
    std::abort();
}

// Capture and guide settings are checked only under their own command; the rule on faults holds
// for every command.
void checkAccepted(const ToolOptions &o) {
    if (o.command == Command::Capture) {
        const CaptureOptions &c = o.capture;
        check(c.exposureMs <= MAX_EXPOSURE_MS, "an exposure past the camera's maximum");
        check(c.count >= 1, "no frames");
        check(c.binning == 1 || c.binning == 2, "a binning other than 1 or 2");
        check(windowOnSensor(c.window), "a window off the sensor");
        for (const unsigned gain : c.gainPercent)
            check(gain <= 100, "a gain over 100 %");
        check(!c.formats.empty(), "no output format");
    }
    if (o.command == Command::Guide) check(o.guide.direction <= 0xFFFF, "a direction word over 16 bits");
    // Reads as an implication: if any fault is set, simulate must be set too.
    check(o.simulation.simulate || o.simulation.settings.faults.empty(), "a fault without the simulated camera");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The bytes are the arguments, separated by NUL bytes.
    std::vector<std::string> arguments{"korvelux"};
    std::string current;
    // The limit of 24 includes the program name; bytes after the argument that reaches it are
    // ignored.
    for (std::size_t i = 0; i < size && arguments.size() < 24; ++i) {
        // Two NUL bytes in a row, or one at the start, yield an empty argument, so those are tried
        // as well.
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // Bytes after the last NUL still form an argument, but a closing NUL adds no empty one.
    if (!current.empty()) arguments.push_back(current);
    // Filled only once arguments has stopped growing, since a reallocation would leave these
    // pointers dangling.
    std::vector<const char *> argv;
    for (const std::string &a : arguments)
        argv.push_back(a.c_str());
    // Ends the array as main's argv ends; the count passed below leaves it out.
    argv.push_back(nullptr);

    const ParsedCommandLine parsed = parseCommandLine(static_cast<int>(arguments.size()), argv.data());
    if (parsed.options) {
        checkAccepted(*parsed.options);
    } else {
        check(parsed.exitStatus == ExitStatus::Success || parsed.exitStatus == ExitStatus::BadInput,
              "nothing, yet ended with a status other than 0 or 2");
    }
    return 0;
}

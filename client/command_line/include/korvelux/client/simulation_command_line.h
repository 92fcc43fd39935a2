// simulation_command_line.h: the simulation options of every front end with a command line, declared and checked
// once (CLI11; included only by front ends that parse a command line with it).
#pragma once

#include "korvelux/client/simulation.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvelux::client {

// The simulation options as given on a command line.
struct SimulationCommandLine {
    bool simulate = false;
    // Passed on even when the option is not given, so the default has to be real time.
    double timeScale = 1.0;
    std::vector<std::string> faults;
    bool rig = false;
    // Empty when not given, otherwise exactly two values, as the option's expected(2) demands.
    std::vector<double> pointing; // RA, DEC in degrees
    // Optional because 0 is a meaningful value for some of them (a seeing of 0 means none): unset
    // leaves the setting out, so the rig's own default holds.
    std::optional<double> focalLength, periodicError, seeing, seed, focus;
    // Kept as text: the check only tests it, and simulationOptions parses it again.
    std::vector<std::string> rigSettings; // NAME=VALUE
    std::optional<std::string> catalogue;
};

namespace detail {
// A CLI11 check returns an empty string to accept the text and otherwise the message to show. The
// limits come from problemWithTimeScale, so they are not repeated here.
inline CLI::Validator timeScaleCheck() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            double factor = 0;
            if (!CLI::detail::lexical_cast(text, factor)) return "'" + text + "' is not a number";
            if (const auto problem = problemWithTimeScale(factor)) return *problem;
            return {};
        },
        "");
}
// An empty name is how parseFault reports text it cannot take. simulationOptions uses the same
// parser, so what passes here also converts there.
inline CLI::Validator faultCheck() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            if (parseFault(text).first.empty())
                return "a fault is NAME=VALUE with a whole-number VALUE, not '" + text + "'";
            return {};
        },
        "");
}
// The counterpart of faultCheck for rig settings, whose values may be fractions. Only the form is
// tested: a name the rig does not know passes here.
inline CLI::Validator rigSettingCheck() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            if (parseRigSetting(text).first.empty())
                return "a rig setting is NAME=VALUE with a finite number VALUE, not '" + text + "'";
            return {};
        },
        "");
}
// Both limits are allowed values. The comparison is negated so that NaN, for which every
// comparison is false, is refused; infinities fall outside the finite limits. The limits are
// captured by value because the check runs long after this call has returned.
inline CLI::Validator finiteIn(double lowest, double highest) {
    return CLI::Validator(
        [lowest, highest](std::string &text) -> std::string {
            double value = 0;
            if (!CLI::detail::lexical_cast(text, value) || !(value >= lowest && value <= highest))
                return "'" + text + "' is not a number from " + CLI::detail::to_string(lowest) + " to " +
                       CLI::detail::to_string(highest);
            return {};
        },
        "");
}
} // namespace detail

// Declares --simulate, --sim-speed, --sim-fault and the rig's options on a command. Every option but --simulate
// needs --simulate.
inline void addSimulationOptions(CLI::App &app, SimulationCommandLine &c) {
    // CLI11 writes into c's members when the command line is parsed, so c must outlive the
    // parsing. The pointer is kept for the needs() of the options below, which makes each of them
    // an error without --simulate.
    CLI::Option *simulate =
        app.add_flag("--simulate", c.simulate, "Use the simulated camera (libkorvelux-sim) instead of the real one");
    app.add_option("--sim-speed", c.timeScale,
                   "With --simulate: run the simulated camera's time this many times faster (default 1, real time; "
                   "0.01 to 10000)")
        ->check(detail::timeScaleCheck())
        ->needs(simulate);
    // For tests and fault finding: not part of the everyday interface.
    app.add_option("--sim-fault", c.faults, "With --simulate: switch on a fault of the simulated camera; repeatable")
        ->type_name("NAME=VALUE")
        ->check(detail::faultCheck())
        ->needs(simulate)
        ->group("Advanced");
    const char *rigGroup = "Simulated rig";
    // Needed only to get the rig with its defaults: applyCatalogueSky, for one, also takes a
    // non-empty list of rig settings as asking for the rig.
    app.add_flag("--sim-rig", c.rig,
                 "With --simulate: put the camera in the simulated rig: a mount with periodic error, drift and Dec "
                 "backlash, seeing, a sensor with hot pixels, dark current and noise that differs between runs "
                 "(any option below does the same)")
        ->needs(simulate)
        ->group(rigGroup);
    // One argument split at the comma, as in 83.8,-5.4. The check runs on each value by itself, so
    // its single range spans both: -90 is the lowest declination, 360 the highest right ascension.
    app.add_option("--sim-pointing", c.pointing,
                   "With --simulate: where the rig's telescope points, right ascension and declination in degrees "
                   "(J2000); with a catalogue sky given, its stars are drawn there")
        ->type_name("RA,DEC")
        ->delimiter(',')
        ->expected(2)
        ->check(detail::finiteIn(-90, 360))
        ->needs(simulate)
        ->group(rigGroup);
    // The scale in the help text is 206265 arc-seconds per radian times the pixel over the focal
    // length: 206265 x 0.0032 mm / 400 mm = 1.65. A change of the default has to change it too.
    app.add_option("--sim-focal-length", c.focalLength,
                   "With --simulate: the rig's focal length in mm (default 400; 1.65\"/pixel with the 3.2 um pixels)")
        ->check(detail::finiteIn(10, 20000))
        ->needs(simulate)
        ->group(rigGroup);
    app.add_option("--sim-periodic-error", c.periodicError,
                   "With --simulate: the mount's periodic error in RA, arc-seconds (default 10)")
        ->check(detail::finiteIn(0, 600))
        ->needs(simulate)
        ->group(rigGroup);
    app.add_option("--sim-seeing", c.seeing, "With --simulate: the seeing, FWHM in arc-seconds (default 2.5; 0 none)")
        ->check(detail::finiteIn(0, 20))
        ->needs(simulate)
        ->group(rigGroup);
    app.add_option("--sim-focus", c.focus,
                   "With --simulate: the rig's focuser position in steps (best focus at 50000 unless "
                   "--sim-rig-set best_focus=N says otherwise)")
        ->check(detail::finiteIn(0, 1000000))
        ->needs(simulate)
        ->group(rigGroup);
    // Read as a double like the other values; a double holds every whole number up to this limit
    // exactly, so no seed is rounded.
    app.add_option("--sim-seed", c.seed,
                   "With --simulate: the seed of the rig's noise and seeing, so that runs repeat (default: a new one "
                   "each run)")
        ->check(detail::finiteIn(0, 4294967295.0))
        ->needs(simulate)
        ->group(rigGroup);
    // The check only sees that the file exists; whether it is an index file shows when it is read.
    // The default is not filled in here: the value stays unset and applyCatalogueSky turns to
    // defaultCatalogue().
    app.add_option("--sim-catalogue", c.catalogue,
                   "With --simulate: the astrometry.net index file whose stars the rig draws at its pointing "
                   "(default: $KORVELUX_SKY_CATALOGUE, else the densest astrometry-data-tycho2 file installed)")
        ->check(CLI::ExistingFile)
        ->needs(simulate)
        ->group(rigGroup);
    // Reaches the settings that have no option of their own, and also those that have one.
    app.add_option("--sim-rig-set", c.rigSettings,
                   "With --simulate: any other rig setting by its ksim_set_rig name, e.g. drift_dec=0 or "
                   "hot_pixels=0; repeatable")
        ->type_name("NAME=VALUE")
        ->check(detail::rigSettingCheck())
        ->needs(simulate)
        ->group(rigGroup);
}

// The options as the simulated camera takes them. Call once the command line has been parsed and checked.
inline SimulationOptions simulationOptions(const SimulationCommandLine &c) {
    SimulationOptions o;
    o.timeScale = c.timeScale;
    // The parser gives no empty names here as long as the strings went through faultCheck.
    for (const std::string &f : c.faults)
        o.faults.push_back(parseFault(f));
    o.rig = c.rig;
    if (c.pointing.size() == 2) {
        o.rigSettings.emplace_back("pointing_ra", c.pointing[0]);
        o.rigSettings.emplace_back("pointing_dec", c.pointing[1]);
    }
    // Pairs each option with the rig's name for it, which can differ: --sim-focus sets
    // focus_position. The pairs refer to c's members without copying them. A new optional setting
    // needs a row here as well as its option above.
    const std::pair<const char *, const std::optional<double> &> named[] = {{"focal_length", c.focalLength},
                                                                            {"periodic_error", c.periodicError},
                                                                            {"seeing", c.seeing},
                                                                            {"seed", c.seed},
                                                                            {"focus_position", c.focus}};
    for (const auto &[name, value] : named)
        if (value) o.rigSettings.emplace_back(name, *value);
    // Added after the named options and without removing duplicates: --sim-seeing 3 with
    // --sim-rig-set seeing=0 leaves both in the list, 3 first and 0 last.
    for (const std::string &s : c.rigSettings)
        o.rigSettings.push_back(parseRigSetting(s));
    o.catalogue = c.catalogue;
    // A catalogue alone turns the rig on: with neither the rig nor a rig setting,
    // applyCatalogueSky would return without handing over a star.
    if (o.catalogue) o.rig = true;
    return o;
}

} // namespace korvelux::client

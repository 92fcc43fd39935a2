// auto_guide_options.cpp: the options of `guide --auto`.
#include "auto_guide_options.h"

#include <string>

namespace korvelux::tool {

// Binds each option to a field of o by reference. CLI11 writes the fields during parse(), so o
// must live until then, and a field whose option is absent keeps its default.
void addAutoGuideOptions(CLI::App &guide, AutoGuideOptions &o) {
    guide.add_flag("--auto", o.enabled,
                   "Run the autoguider until Ctrl-C: imaging programs (Ekos, NINA, scripts) drive it through the "
                   "PHD2 event protocol; it prints its state and each correction");
    // The address is not checked here; a bad one shows when runAutoGuide starts the server.
    guide
        .add_option("--bind", o.bind,
                    "guide --auto: address of the PHD2 event server (default 127.0.0.1: this machine only; 0.0.0.0 "
                    "or :: opens it to the network, with no password, as PHD2's own)")
        ->type_name("ADDRESS");
    guide
        .add_option("--port", o.port, "guide --auto: port of the PHD2 event server (default 4400; 0 takes a free one)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
    // Without the option the field stays empty and no page is served, which differs from 0, a
    // request for a free port.
    guide
        .add_option("--view-port", o.viewPort,
                    "guide --auto: serve the guiding page (the star, the error graph, RMS, corrections) on --bind at "
                    "this port (0 takes a free one)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
    guide.add_option("--log", o.logFile, "guide --auto: write the guide log, in PHD2's format, to this file")
        ->type_name("FILE");
    // 0 passes the check and counts as not given: settingsFrom then uses the simulated rig's
    // scale, or none.
    guide
        .add_option("--pixel-scale", o.pixelScale,
                    "guide --auto: image scale in arc-seconds per unbinned pixel, for the distances in arc-seconds")
        ->type_name("ARCSEC")
        ->check(CLI::Range(0.0, 1000.0));
    guide
        .add_option("--declination", o.declination,
                    "guide --auto: the pointing's declination in degrees: a calibration is reused (and its RA rate "
                    "rescaled) until it changes by more than 20 degrees")
        ->type_name("DEG")
        ->check(CLI::Range(-90.0, 90.0));
    guide.add_option("--max-stars", o.maxStars, "guide --auto: guide stars averaged at most (1 to 10, default 5)")
        ->type_name("N")
        ->check(CLI::Range(1, 10));
    // The comparison is case-sensitive, so "auto" is refused. The names must stay ones that
    // guider::decModeNamed knows, or settingsFrom silently falls back to Auto.
    guide
        .add_option("--dec-mode", o.decMode, "guide --auto: Dec corrections: Auto, North, South or Off (default Auto)")
        ->type_name("MODE")
        ->check(CLI::IsMember({"Auto", "North", "South", "Off"}));
    guide.add_flag("--guide", o.guideAtOnce,
                   "guide --auto: choose a star, calibrate if needed and guide at once, without waiting for a client");
    // The leading "!" makes this a negative flag: giving --no-reconnect stores false in
    // o.reconnect.
    guide.add_flag("!--no-reconnect", o.reconnect,
                   "guide --auto: stop when the camera drops off the bus instead of waiting for it to come back");
}

} // namespace korvelux::tool

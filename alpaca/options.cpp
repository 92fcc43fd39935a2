// options.cpp: CLI11 definitions, help text and checks of the command line.
#include "options.h"

#include "korvelux/client/simulation_command_line.h"

#include <CLI/CLI.hpp>

namespace korvelux::alpaca {

// Turns argv into a ServerOptions, or into an exit status when the program should not run on. Each
// option is bound to a field of one local ServerOptions, whose initial values serve as the
// defaults, and parsing writes straight into those fields. The simulation options are gathered in
// a struct of their own and converted once parsing has succeeded. Help and bad input both leave by
// the same exception, with the options empty.
ParsedOptions parseOptions(int argc, char **argv) {
    ServerOptions o;
    CLI::App app{"korvelux-alpaca: the korvelux camera as an ASCOM Alpaca camera (device 0) for NINA, SharpCap, "
                 "PHD2, SGP and any Alpaca client.\n\nExamples:\n"
                 "  korvelux-alpaca                                  # all interfaces, port 11111, discovery on\n"
                 "  korvelux-alpaca --bind 127.0.0.1 --port 8080 --discovery-port 0\n"
                 "  korvelux-alpaca --auth-file ~/.config/korvelux/alpaca-auth   # HTTP Basic, user:password\n"
                 "  korvelux-alpaca --simulate --sim-speed 10        # the simulated camera, ten times faster\n",
                 "korvelux-alpaca"};
    // Must come before the first add_option: CLI11 copies these settings into an option when it is
    // created. The help then shows each bound field's initial value as the default, for example
    // 11111 for the port.
    app.option_defaults()->always_capture_default();
    app.add_option("--port", o.port, "HTTP port; 0 takes a free port, printed at start")->check(CLI::Range(0, 65535));
    app.add_option("--bind", o.bindAddress,
                   "address to listen on: 0.0.0.0 is every IPv4 interface, :: every IPv6 one, 127.0.0.1 this "
                   "machine only");
    // The range also keeps main's cast to a 16-bit port number lossless.
    app.add_option("--discovery-port", o.discoveryPort, "UDP port of Alpaca discovery; 0 turns discovery off")
        ->check(CLI::Range(0, 65535));
    client::SimulationCommandLine simulation;
    client::addSimulationOptions(app, simulation);
    app.add_option("--auth-file", o.authFile,
                   "require HTTP Basic authentication with the user:password on the first line of this file, which "
                   "other users must not be able to read");
    app.add_option("--location", o.location, "where the camera is, as the management API reports it");
    app.add_option("--pixel-size", o.pixelSizeMicrons, "pixel size in micrometres, as clients are told")
        ->check(CLI::Range(0.1, 100.0));
    app.add_flag("--reverse-ns", o.reverseNorthSouth, "swap north and south guide pulses (camera mounted turned)");
    app.add_flag("--reverse-ew", o.reverseEastWest, "swap east and west guide pulses");
    // At least 1, because main casts the count to an unsigned size, where a negative number would
    // become a huge limit.
    app.add_option("--max-clients", o.maxClients,
                   "connections open at once; when full, a newcomer replaces an idle connection of the address "
                   "holding most, or is refused as it is accepted")
        ->check(CLI::Range(1, 4096));
    app.add_option("--max-clients-per-address", o.maxClientsPerAddress,
                   "connections open at once from one address; one more is refused as it is accepted")
        ->check(CLI::Range(1, 4096));
    // Fractions are allowed: main multiplies by 1000 and cuts to whole milliseconds, so 0.5
    // becomes 500.
    app.add_option("--first-byte-timeout", o.firstByteTimeoutSeconds,
                   "seconds within which a new connection must send its first request line")
        ->check(CLI::Range(0.5, 3600.0));
    app.add_option("--idle-timeout", o.idleTimeoutSeconds,
                   "seconds a kept-open connection may wait for its next request before it is closed")
        ->check(CLI::Range(0.5, 3600.0));
    app.add_option("--request-timeout", o.requestTimeoutSeconds,
                   "seconds within which a request must have come in full, however slowly it trickles in")
        ->check(CLI::Range(0.5, 3600.0));

    try {
        app.parse(argc, argv);
        o.simulate = simulation.simulate;
        // Stays inside the try, so a CLI::ParseError from the conversion would be reported like
        // any other bad option.
        o.simulation = client::simulationOptions(simulation);
    } catch (const CLI::ParseError &e) {
        // CLI11 throws for --help too. exit() prints the help or the error and gives 0 only for
        // the former; its various error codes are folded into 2.
        return {std::nullopt, app.exit(e) == 0 ? 0 : 2};
    }
    return {o, 0};
}

} // namespace korvelux::alpaca

// options.h: the command line of korvelux-alpaca.
#pragma once

#include "korvelux/client/simulation.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvelux::alpaca {

struct ServerOptions {
    int port = 11111; // 0: any free port (printed at start)
    std::string bindAddress = "0.0.0.0";
    int discoveryPort = 32227; // 0: no discovery
    bool simulate = false;
    client::SimulationOptions simulation; // time scale, faults and rig of the simulated camera
    std::string authFile;
    std::string location;
    double pixelSizeMicrons = 3.2;
    bool reverseNorthSouth = false;
    bool reverseEastWest = false;
    // Connections served at once, in all and from one address; one more is answered 503 and closed.
    int maxClients = 256;
    int maxClientsPerAddress = 64;
    double idleTimeoutSeconds = 30;    // a kept-open connection with no request is closed after this
    double requestTimeoutSeconds = 10; // a request's head and body must all have come within this
};

struct ParsedOptions {
    std::optional<ServerOptions> options; // empty: exit with exitStatus (help printed, or bad input)
    int exitStatus = 0;
};

ParsedOptions parseOptions(int argc, char **argv);

} // namespace korvelux::alpaca

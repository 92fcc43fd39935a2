// options.h: the command line of korvelux-alpaca.
#pragma once

#include "http/connection_watch.h"
#include "korvelux/client/simulation.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvelux::alpaca {

inline double seconds(std::chrono::milliseconds ms) { return static_cast<double>(ms.count()) / 1000.0; }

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
    // Connections served at once, in all and from one address, and the deadlines: the HTTP layer's defaults,
    // which the live view has too.
    int maxClients = static_cast<int>(http::ConnectionLimits{}.maxConnections);
    int maxClientsPerAddress = static_cast<int>(http::ConnectionLimits{}.maxPerAddress);
    double firstByteTimeoutSeconds = seconds(http::ConnectionLimits{}.firstByteTimeout);
    double idleTimeoutSeconds = seconds(http::ConnectionLimits{}.idleTimeout);
    double requestTimeoutSeconds = seconds(http::ConnectionLimits{}.requestTimeout);
};

struct ParsedOptions {
    std::optional<ServerOptions> options; // empty: exit with exitStatus (help printed, or bad input)
    int exitStatus = 0;
};

ParsedOptions parseOptions(int argc, char **argv);

} // namespace korvelux::alpaca

// main.cpp: korvelux-alpaca: the camera served over ASCOM Alpaca until SIGINT or SIGTERM.
#include "camera_device.h"
#include "discovery.h"
#include "http_server.h"
#include "options.h"
#include "router.h"
#include "shutdown_signals.h"

#include "korvelux/catalogue/catalogue_sky.h"
#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/frame_memory.h"
#include "korvelux/client/library.h"
#include "korvelux/client/simulated_focuser.h"
#include "korvelux/client/simulation.h"

#include <chrono>
#include <cstdio>
#include <cstdlib> // defines __GLIBC__ on the GNU C library
#include <memory>
#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace korvelux;
using namespace korvelux::alpaca;

// Discovery answers only where the HTTP port can be reached: an IPv4 wildcard answers IPv4, the IPv6 wildcard
// (a dual-stack socket) both.
std::string discoveryAddress(const std::string &httpAddress) {
    // An empty address makes the responder open both an IPv4 and an IPv6 socket, whereas "::"
    // itself would give it IPv6 only.
    if (httpAddress == "::") return {};
    return httpAddress;
}

std::shared_ptr<client::Library> loadLibrary(const ServerOptions &o) {
    auto library = client::Library::load(o.simulate ? client::LibraryKind::Simulated : client::LibraryKind::Camera);
    if (o.simulate) {
        client::applySimulation(*library, o.simulation);
        catalogue::applyCatalogueSky(*library, o.simulation, o.simulation.catalogue);
    }
    return library;
}

} // namespace

int main(int argc, char **argv) {
    // Before any thread starts, so every thread inherits the blocked signals.
    ShutdownSignals signals;
    client::keepFrameMemoryResident();
#if defined(__GLIBC__)
    // Frames are made on the camera's threads and turned and freed on the HTTP workers: with an arena per thread,
    // each would keep freed frames of its own. One arena reuses them wherever they were freed, so the memory
    // stays at what the frames in use take. Of what is freed, a few frames' worth is kept for the next ones, not
    // the tool's quarter of a gigabyte: a server's memory must stay bounded whatever its clients do.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
#endif

    const ParsedOptions parsed = parseOptions(argc, argv);
    if (!parsed.options) return parsed.exitStatus;
    const ServerOptions &o = *parsed.options;

    std::optional<http::BasicAuth> auth;
    if (!o.authFile.empty()) {
        try {
            auth = http::BasicAuth::fromFile(o.authFile);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "korvelux-alpaca: %s\n", e.what());
            return 2;
        }
    }

    std::shared_ptr<client::Library> library;
    try {
        library = loadLibrary(o);
    } catch (const client::Error &e) {
        std::fprintf(stderr, "korvelux-alpaca: %s\n", e.what());
        return 1;
    } catch (const std::runtime_error &e) {
        // The catalogue sky: a file that is no index file, or its reader not installed.
        std::fprintf(stderr, "korvelux-alpaca: the simulated rig's catalogue sky: %s\n", e.what());
        return 1;
    }

    ServerIdentity identity;
    identity.version = KORVELUX_VERSION;
    identity.driverInfo = "korvelux-alpaca " + identity.version + ", ASCOM Alpaca camera server on " + library->path();
    identity.location = o.location;
    identity.pixelSizeMicrons = o.pixelSizeMicrons;
    client::GuideMapping mapping;
    mapping.reverseNorthSouth = o.reverseNorthSouth;
    mapping.reverseEastWest = o.reverseEastWest;

    CameraDevice device([library] { return std::make_shared<client::Camera>(library); }, mapping);
    // With the simulated rig, its focuser is served beside the camera, for clients that focus through Alpaca.
    const std::unique_ptr<client::SimulatedFocuser> rigFocuser =
        o.simulate ? client::simulatedFocuserOf(*library, o.simulation) : nullptr;
    std::optional<FocuserDevice> focuser;
    if (rigFocuser) focuser.emplace(*rigFocuser);
    Router router(device, identity, focuser ? &*focuser : nullptr);
    http::ServerLimits limits;
    limits.connections.maxConnections = static_cast<std::size_t>(o.maxClients);
    limits.connections.maxPerAddress = static_cast<std::size_t>(o.maxClientsPerAddress);
    limits.connections.firstByteTimeout =
        std::chrono::milliseconds(static_cast<long>(o.firstByteTimeoutSeconds * 1000));
    limits.connections.idleTimeout = std::chrono::milliseconds(static_cast<long>(o.idleTimeoutSeconds * 1000));
    limits.connections.requestTimeout = std::chrono::milliseconds(static_cast<long>(o.requestTimeoutSeconds * 1000));
    HttpServer http(router, std::move(auth), limits);
    int port = 0;
    std::unique_ptr<DiscoveryResponder> discovery;
    try {
        port = http.bind(o.bindAddress, o.port);
        http.start();
        if (o.discoveryPort != 0)
            discovery = std::make_unique<DiscoveryResponder>(discoveryAddress(o.bindAddress),
                                                             static_cast<std::uint16_t>(o.discoveryPort),
                                                             static_cast<std::uint16_t>(port));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvelux-alpaca: %s\n", e.what());
        return 1;
    }

    std::printf("korvelux-alpaca: listening on %s port %d (camera 0 at /api/v1/camera/0/%s)\n", o.bindAddress.c_str(),
                port, focuser ? ", focuser 0 at /api/v1/focuser/0/" : "");
    if (discovery)
        for (const std::string &endpoint : discovery->endpoints())
            std::printf("korvelux-alpaca: discovery on UDP %s\n", endpoint.c_str());
    else
        std::printf("korvelux-alpaca: discovery off\n");
    std::fflush(stdout);

    while (!signals.wait(std::chrono::milliseconds(1000))) {
    }
    // Connections are closed whatever they hold open; only handlers already running are waited for.
    http.stop();
    discovery.reset();
    device.disconnect(); // ends an exposure in progress and closes the camera
    std::printf("korvelux-alpaca: stopped\n");
    return 0;
}

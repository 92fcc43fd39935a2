// live_command.cpp: korvelux live: the camera's frames in a loop, served to a browser until a signal ends it.
#include "commands.h"

#include "driver_session.h"
#include "interrupt.h"

#include "live_feed.h"
#include "live_loop.h"
#include "live_server.h"

#include "korvelux/client/simulated_focuser.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace korvelux::tool {

namespace {

// How often the serving thread looks for a signal: well inside the second the tool has to end in.
constexpr std::chrono::milliseconds SIGNAL_POLL{20};

void logLine(const std::string &message) { std::cerr << "korvelux live: " << message << std::endl; }

// The view runs unattended: a camera that leaves the bus is waited for and opened again by the session, which says
// each step here; the page shows the same from the stream's health.
client::ReconnectPolicy livePolicy(const client::Library &library) {
    client::ReconnectPolicy policy;
    policy.enabled = true;
    policy.replugSimulatedCamera = library.simulator() != nullptr;
    policy.report = [](const client::ReconnectEvent &e) {
        switch (e.step) {
        case client::ReconnectStep::Started:
            logLine("the camera left (" + e.message + "); waiting for it");
            break;
        case client::ReconnectStep::Waiting:
            break; // once a second: the page shows the attempts
        case client::ReconnectStep::Back:
            logLine("the camera is back");
            break;
        case client::ReconnectStep::GaveUp:
            logLine(e.message);
            break;
        case client::ReconnectStep::Stopped:
            break;
        }
    };
    return policy;
}

} // namespace

ExitStatus runLive(const ToolOptions &options) {
    const CaptureOptions &c = options.capture;
    const LiveOptions &l = options.live;
    live::ServerOptions serverOptions;
    serverOptions.maxViewers = l.maxViewers;
    serverOptions.allowedHosts = l.allowedHosts;
    if (!l.authFile.empty()) {
        try {
            serverOptions.auth = http::BasicAuth::fromFile(l.authFile);
        } catch (const std::exception &e) {
            std::cerr << "korvelux: --auth-file: " << e.what() << "\n";
            return ExitStatus::BadInput;
        }
    }

    ExitStatus failure = ExitStatus::Failure;
    const std::shared_ptr<client::Library> library = loadDriver(options.simulation, failure);
    if (!library) return failure;
    std::unique_ptr<client::Camera> camera = openCamera(library);
    if (!camera) return ExitStatus::Failure;
    camera->setReconnectPolicy(livePolicy(*library));
    // The simulated rig's focuser, for the page's focusing knob; none without the rig.
    const std::unique_ptr<client::SimulatedFocuser> focuser =
        options.simulation.simulate ? client::simulatedFocuserOf(*library, options.simulation.settings) : nullptr;

    live::LiveSettings settings;
    settings.camera.window = c.window;
    settings.camera.binning = c.binning;
    settings.camera.exposureMs = c.exposureMs;
    settings.camera.gainPercent = c.gainPercent;
    settings.camera.vblank = c.vblank;
    settings.colour = c.colour;

    {
        // The loop and the server end before the camera closes: they use it until then.
        auto feed = std::make_shared<live::LiveFeed>();
        live::LiveLoop loop(*camera, settings, feed, logLine, focuser.get());
        live::LiveServer server(loop, feed, serverOptions);
        int port = 0;
        try {
            port = server.bind(l.bind, static_cast<int>(l.port));
            server.start();
        } catch (const std::exception &e) {
            std::cerr << "korvelux: cannot serve on " << l.bind << " port " << l.port << ": " << e.what() << "\n";
            return ExitStatus::Failure;
        }
        if (!serverOptions.auth && !live::isLoopback(l.bind))
            logLine("warning: serving on " + l.bind +
                    " without --auth-file: anyone who can reach this port sees the camera and can change its settings");
        // The first line: scripts and tests read the URL from it.
        std::cout << live::urlOf(l.bind, port) << std::endl;
        loop.start();

        while (!interrupted())
            std::this_thread::sleep_for(SIGNAL_POLL);

        // The exposure in progress is cancelled first, so the camera stops while the server closes its connections.
        loop.stop();
        server.stop();
    }
    camera.reset();
    logLine("camera closed");
    return ExitStatus::Success;
}

} // namespace korvelux::tool

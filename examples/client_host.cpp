// client_host.cpp: a C++ host on the client layer, built from the installed SDK alone: a camera session on the
// simulated camera, one frame of an exact window, its colour, a guide pulse.
#include <korvelux/client/client.h>
#include <korvelux/version.h>

#include <cstdio>

using namespace korvelux::client;

int main() {
    try {
        auto library = Library::load(LibraryKind::Simulated);
        library->simulator()->setTimeScale(50);
        Camera camera(library); // opened here, closed when it goes

        Settings settings;
        settings.window = {101, 51, 120, 80}; // any column and row: the session delivers exactly this window
        settings.exposureMs = 100;
        camera.apply(settings);
        const Frame frame = camera.capture();
        if (frame.width() != 120 || frame.height() != 80 || frame.mosaic().size() != 120u * 80u) {
            std::fprintf(stderr, "client_host: a frame of %ux%u\n", frame.width(), frame.height());
            return 1;
        }
        const ColourImage rgb = frame.colour();
        camera.pulse(GuideDirection::North, 50);

        std::printf("client_host: korvelux %s, frame %u, %ux%u, colour %ux%u\n", KORVELUX_VERSION_STRING,
                    static_cast<unsigned>(frame.sequence()), frame.width(), frame.height(), rgb.width, rgb.height);
        return 0;
    } catch (const Error &e) {
        std::fprintf(stderr, "client_host: %s\n", e.what());
        return 1;
    }
}

// main.cpp: the Windows DLL test program: loads a library by name and runs one group of checks.
#include "check.h"
#include "test_groups.h"

#include <cstdio>
#include <cstring>

namespace {
int usage() {
    std::printf(
        "usage: korvelux_windows_tests exports|no-camera|image|sim-exports|sim-settings|sim-connection|sim-frames\n");
    return 2;
}
} // namespace

int main(int argc, char **argv) {
    // Unbuffered, so that a run cut short still shows how far it got.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 2) return usage();
    const char *mode = argv[1];
    const bool simulator = std::strncmp(mode, "sim-", 4) == 0;
    // By name, as a host loads it: the program's own folder comes first.
    const char *library = simulator ? "korvelux-sim.dll" : "korvelux.dll";

    wintest::Driver driver;
    if (!wintest::loadDriver(library, driver)) return 1;

    if (std::strcmp(mode, "exports") == 0 || std::strcmp(mode, "sim-exports") == 0)
        wintest::checkExports(driver, simulator);
    else if (std::strcmp(mode, "no-camera") == 0)
        wintest::checkNoCamera(driver);
    else if (std::strcmp(mode, "image") == 0)
        wintest::checkImageRoutines(driver);
    else if (std::strcmp(mode, "sim-settings") == 0)
        wintest::checkSimulatedSettings(driver);
    else if (std::strcmp(mode, "sim-connection") == 0)
        wintest::checkSimulatedMismatch(driver);
    else if (std::strcmp(mode, "sim-frames") == 0)
        wintest::checkSimulatedFrames(driver);
    else
        return usage();

    std::printf("%s on %s: %d checks, %d failed\n", mode, library, wintest::checksMade(), wintest::failures());
    return wintest::failures() == 0 ? 0 : 1;
}

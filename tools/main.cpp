// main.cpp: the korvelux command-line tool: reads the command line and runs one subcommand.
#include "command_line.h"
#include "commands.h"
#include "interrupt.h"

#include "korvelux/client/frame_memory.h"

#include <csignal>

int main(int argc, char **argv) {
    using namespace korvelux::tool;
    // Before anything else, so an early Ctrl-C still ends through the cleanup.
    watchForInterrupt();
    // A cap on file sizes (ulimit -f) would end the tool by SIGXFSZ in the middle of a write; ignored, the write
    // fails with EFBIG instead, and the run ends as on a full disk: the reason said, the files closed properly.
    std::signal(SIGXFSZ, SIG_IGN);
    korvelux::client::keepFrameMemoryResident();

    const ParsedCommandLine parsed = parseCommandLine(argc, argv);
    if (!parsed.options) return static_cast<int>(parsed.exitStatus);

    ExitStatus status = ExitStatus::Success;
    switch (parsed.options->command) {
    case Command::Info:
        status = runInfo(*parsed.options);
        break;
    case Command::Capture:
        status = runCapture(*parsed.options);
        break;
    case Command::Guide:
        status = runGuide(*parsed.options);
        break;
    case Command::Live:
#ifdef KORVELUX_TOOL_LIVE
        status = runLive(*parsed.options);
#endif
        break;
    }
    // Ended by a signal: its own status, whatever the command made of it.
    if (interrupted()) return interruptStatus();
    return static_cast<int>(status);
}

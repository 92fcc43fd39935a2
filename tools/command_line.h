// command_line.h: turns the command line into checked ToolOptions, or a message and an exit status.
#pragma once

#include "tool_options.h"

#include <optional>

namespace korvelux::tool {

struct ParsedCommandLine {
    // Set when the tool should run; otherwise exitStatus says how to end (help
    // was printed, or the input was rejected and a message printed).
    std::optional<ToolOptions> options;
    ExitStatus exitStatus = ExitStatus::Success;
};

ParsedCommandLine parseCommandLine(int argc, const char *const *argv);

} // namespace korvelux::tool

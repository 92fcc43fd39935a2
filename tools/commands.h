// commands.h: the tool's subcommands; each returns the process exit status.
#pragma once

#include "tool_options.h"

namespace korvelux::tool {

ExitStatus runInfo(const ToolOptions &options);
ExitStatus runCapture(const ToolOptions &options);
ExitStatus runGuide(const ToolOptions &options);
#ifdef KORVELUX_TOOL_GUIDER
ExitStatus runAutoGuide(const ToolOptions &options);
#endif
#ifdef KORVELUX_TOOL_LIVE
ExitStatus runLive(const ToolOptions &options);
#endif

} // namespace korvelux::tool

// auto_guide_options.h: the options of `guide --auto`, the autoguider and its PHD2 event server.
#pragma once

#include "tool_options.h"

#include <CLI/CLI.hpp>

namespace korvelux::tool {

void addAutoGuideOptions(CLI::App &guide, AutoGuideOptions &options);

} // namespace korvelux::tool

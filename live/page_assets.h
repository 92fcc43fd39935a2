// page_assets.h: the live view's page, its script and its style sheet, built into the program.
#pragma once

#include <optional>
#include <string_view>

namespace korvelux::live {

struct PageAsset {
    std::string_view contentType;
    std::string_view body;
};

// The asset served at this path ("/", "/live.js", "/live.css"); empty for any other path.
std::optional<PageAsset> pageAsset(std::string_view path);

} // namespace korvelux::live

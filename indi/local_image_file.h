// local_image_file.h: the names of images saved on the driver's machine.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace korvelux::indi {

// The path libindi's own local upload would choose: folder/prefix.extension, where "XXX" in the prefix becomes
// the next free three-digit index among the folder's files of that prefix and "ISO8601" the local time. Creates
// the folder when missing. Nothing, with a message in error, if the folder cannot be made or read.
std::optional<std::string> nextImagePath(const std::string &folder, const std::string &prefix,
                                         const std::string &extension, std::chrono::system_clock::time_point now,
                                         std::string &error);

} // namespace korvelux::indi

// raw_file.h: writes a frame's bytes exactly as the camera delivered them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvelux::formats {

// Creates path, failing if it exists; false with a message in error.
bool writeRaw(const std::string &path, std::span<const std::uint8_t> bytes, std::string &error);

} // namespace korvelux::formats

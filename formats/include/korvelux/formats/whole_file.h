// whole_file.h: a file that appears under its name only when whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace korvelux::formats {

// Writes the bytes under a hidden name beside path, flushes them to the disk and renames the file into place, so
// path holds either the whole image or what it held before. On failure the hidden file is removed and the
// system's reason is returned (such as "No space left on device").
std::optional<std::string> saveWholeFile(const std::string &path, const void *data, std::size_t size);

} // namespace korvelux::formats

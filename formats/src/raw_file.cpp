// raw_file.cpp: raw output, one byte per pixel, rows one after the other.
#include "korvelux/formats/raw_file.h"

#include "korvelux/formats/new_file.h"

#include <cerrno>
#include <cstring>

namespace korvelux::formats {

bool writeRaw(const std::string &path, std::span<const std::uint8_t> bytes, std::string &error) {
    FileHandle file = createNewFile(path, error);
    if (!file) {
        error = "cannot create " + path + ": " + error;
        return false;
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return closeFile(std::move(file), path, error);
}

} // namespace korvelux::formats

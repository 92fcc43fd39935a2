// new_file.cpp: files created only where nothing was, closed with the proof that every byte reached them.
#include "korvelux/formats/new_file.h"

#include <cerrno>
#include <cstring>

namespace korvelux::formats {

FileHandle createNewFile(const std::string &path, std::string &error) {
    // "x": fail rather than follow or replace anything already at the path.
    FileHandle file(std::fopen(path.c_str(), "wbx"));
    if (!file) error = std::strerror(errno);
    return file;
}

bool closeFile(FileHandle file, const std::string &path, std::string &error) {
    std::FILE *raw = file.release();
    const bool flushed = std::ferror(raw) == 0;
    if (std::fclose(raw) != 0 || !flushed) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace korvelux::formats

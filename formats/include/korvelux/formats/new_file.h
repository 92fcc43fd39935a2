// new_file.h: a file created for writing only where nothing was, and closed with the proof that it is whole.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace korvelux::formats {

struct FileCloser {
    void operator()(std::FILE *file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Creates path for writing; fails when it exists.
FileHandle createNewFile(const std::string &path, std::string &error);
// Closes the file and reports whether everything written reached it.
bool closeFile(FileHandle file, const std::string &path, std::string &error);

} // namespace korvelux::formats

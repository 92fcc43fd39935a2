// output_files.h: the output folder, frame file names, and files that appear under their final name only when complete.
#pragma once

#include "korvelux/formats/new_file.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace korvelux::tool {

// Creates the folder (and its parents) when missing and proves that a file can
// be created in it. Returns a message saying why not, or nothing.
std::optional<std::string> prepareOutputFolder(const std::string &folder);

// "korvelux_YYYYMMDD_HHMMSS_NNN": the UTC start of the exposure and the frame's
// number in the run, counted from 1.
std::string frameFileStem(std::chrono::system_clock::time_point exposureStart, unsigned frameNumber);

// A file written under a hidden temporary name in the folder it is meant for,
// so readers never see it half-written; commit() renames it into place. One
// that is never committed (an error, an interrupted capture) is removed.
class PendingFile {
  public:
    PendingFile(std::string folder, std::string extension);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // A path that did not exist when chosen; the writer creates it, refusing
    // to replace anything there.
    const std::string &temporaryPath() const { return temporaryPath_; }
    // Renames to folder/stem.extension, or stem_2.extension and so on when a
    // file of that name exists already, so no earlier frame is overwritten.
    // Returns the final path, or nothing with a message in error.
    std::optional<std::string> commit(const std::string &stem, std::string &error);

  private:
    std::string folder_;
    std::string extension_;
    std::string temporaryPath_;
    bool committed_ = false;
};

using formats::closeFile;
using formats::createNewFile;
using formats::FileHandle;

} // namespace korvelux::tool

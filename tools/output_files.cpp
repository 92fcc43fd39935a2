// output_files.cpp: folder checks, file names and the write-then-rename of frame files.
#include "output_files.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace korvelux::tool {

namespace fs = std::filesystem;

namespace {

// Keeps unfinished output under hidden temporary names, made distinct by process id and an atomic
// counter, until it is ready. A PendingFile picks such a path in the target folder, and commit()
// renames it to its final name; without a successful commit the destructor unlinks it.
// prepareOutputFolder() tries the folder beforehand with a file named the same way.
std::string temporaryName() {
    static std::atomic<unsigned> counter{0};
    return ".korvelux-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".part";
}

// Links are not followed, so a dangling symbolic link counts as taken too.
bool pathTaken(const fs::path &path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

} // namespace

std::optional<std::string> prepareOutputFolder(const std::string &folder) {
    std::error_code ec;
    const fs::path path(folder);
    if (!fs::exists(path, ec)) {
        fs::create_directories(path, ec);
        if (ec) return "cannot create the output folder '" + folder + "': " + ec.message();
    }
    if (!fs::is_directory(path, ec)) return "the output '" + folder + "' is not a folder";
    // Permission bits do not tell about read-only mounts or ACLs; creating a file does.
    const std::string probe = (path / temporaryName()).string();
    std::string error;
    FileHandle file = createNewFile(probe, error);
    if (!file) return "cannot write to the output folder '" + folder + "': " + error;
    file.reset();
    std::remove(probe.c_str());
    return std::nullopt;
}

// The time is in UTC, whatever the local zone. Frame numbers are padded to at least three digits:
// 7 ends the stem with _007, 1000 with _1000.
std::string frameFileStem(std::chrono::system_clock::time_point exposureStart, unsigned frameNumber) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(exposureStart);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "korvelux_%04d%02d%02d_%02d%02d%02d_%03u", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, frameNumber);
    return text;
}

PendingFile::PendingFile(std::string folder, std::string extension)
    : folder_(std::move(folder)), extension_(std::move(extension)) {
    do {
        temporaryPath_ = (fs::path(folder_) / temporaryName()).string();
    } while (pathTaken(temporaryPath_));
}

PendingFile::~PendingFile() {
    if (!committed_) ::unlink(temporaryPath_.c_str());
}

std::optional<std::string> PendingFile::commit(const std::string &stem, std::string &error) {
    fs::path target = fs::path(folder_) / (stem + extension_);
    // A taken name gets a number from 2 up: stem.fits, then stem_2.fits, then stem_3.fits. The
    // check matters because rename would silently replace an existing file.
    for (unsigned n = 2; pathTaken(target); ++n)
        target = fs::path(folder_) / (stem + "_" + std::to_string(n) + extension_);
    // Only another writer racing for the same new name in this folder could slip in here.
    if (std::rename(temporaryPath_.c_str(), target.c_str()) != 0) {
        error = "cannot rename " + temporaryPath_ + " to " + target.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Set only after the rename succeeded, so a failed commit still leaves the temporary file for
    // the destructor to remove.
    committed_ = true;
    return target.string();
}

} // namespace korvelux::tool

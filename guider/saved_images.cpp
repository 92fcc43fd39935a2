// saved_images.cpp: a guide frame written as a new FITS file in the save folder.
#include "saved_images.h"

#include "korvelux/formats/fits_file.h"

#include <atomic>
#include <ctime>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvelux::guider {
namespace {

namespace fs = std::filesystem;

void ensureFolder(const fs::path &folder) {
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (status.type() == fs::file_type::not_found) {
        fs::create_directories(folder, ec);
        if (ec) throw std::runtime_error("cannot make the save folder " + folder.string() + ": " + ec.message());
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
        return;
    }
    if (status.type() != fs::file_type::directory)
        throw std::runtime_error("the save folder " + folder.string() + " is not a folder");
#ifndef _WIN32
    // In a shared temporary folder, another user's folder of the same name is not ours to write in.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || st.st_uid != ::geteuid())
        throw std::runtime_error("the save folder " + folder.string() + " belongs to another user");
#endif
}

std::string stampOf(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &utc);
    return text;
}

} // namespace

fs::path defaultSaveFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = ".";
#ifdef _WIN32
    return base / "korvelux-guider";
#else
    return base / ("korvelux-guider-" + std::to_string(::geteuid()));
#endif
}

std::string saveFrameAsFits(const client::Frame &frame, const fs::path &folder) {
    ensureFolder(folder);
    static std::atomic<unsigned> saved{0};
    const std::string stem = "guide_" + stampOf(frame.startUtc()) + "_" + std::to_string(frame.sequence());
    std::string error;
    // The writer refuses a name that exists: the next number is tried, so no file is ever overwritten.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = folder / (stem + "_" + std::to_string(saved++) + ".fits");
        error.clear();
        if (formats::writeFitsFile(path.string(), frame.mosaicView(), frame.facts(), error)) return path.string();
        std::error_code ec;
        if (!fs::exists(path, ec)) break;
    }
    throw std::runtime_error("cannot save the image: " + error);
}

} // namespace korvelux::guider

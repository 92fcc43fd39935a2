// whole_file.cpp: the write-flush-rename of a file that is to appear only when whole.
#include "korvelux/formats/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace korvelux::formats {

namespace fs = std::filesystem;

namespace {

std::string systemReason(int error) { return std::strerror(error); }

bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::optional<std::string> saveWholeFile(const std::string &path, const void *data, std::size_t size) {
    static std::atomic<unsigned> counter{0};
    const fs::path target(path);
    std::string hidden;
    int fd = -1;
    do {
        // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string for an overlapping copy
        // (-Wrestrict) where there is none.
        std::string name = ".";
        name += target.filename().string();
        name += '.';
        name += std::to_string(::getpid());
        name += '-';
        name += std::to_string(counter++);
        name += ".part";
        hidden = (target.parent_path() / name).string();
        // Never follows or replaces anything already there; the mode is a plain new file's, under the umask.
        fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0) return systemReason(errno);
    int error = 0;
    if (!writeAll(fd, static_cast<const char *>(data), size) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(hidden.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(hidden.c_str());
        return systemReason(error);
    }
    return std::nullopt;
}

} // namespace korvelux::formats

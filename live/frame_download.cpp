// frame_download.cpp: CFITSIO writes files, so the frame is written into a folder of this process's own, read back
// and removed.
#include "frame_download.h"

#include "korvelux/formats/fits_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvelux::live {

namespace {

// Turns the latest shown frame into a download by way of the disk. fitsDownload() holds the frame
// by shared pointer, so a newer one published meanwhile does not disturb it, and PrivateFolder's
// destructor clears the disk on each way out. Refusals go through failure(), which keeps them out
// of caches like the file itself.
http::Response failure(int status, const std::string &message) {
    http::Response r = http::Response::text(status, message);
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

// A folder only this user can enter, made for one file and removed with it.
class PrivateFolder {
  public:
    PrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvelux-live-XXXXXX").string();
        // mkdtemp() fills in the X's in pattern itself, so path_ is set only afterwards; on
        // failure it stays empty, which the destructor and fitsDownload() both test.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, as a destructor must
        // not.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace

http::Response fitsDownload(const LiveFeed &feed) {
    const std::shared_ptr<const ShownFrame> shown = feed.latest();
    if (!shown || !shown->frame) {
        http::Response r = failure(503, "no frame yet");
        r.headers.emplace_back("Retry-After", "1");
        return r;
    }
    // Declared before the stream that reads the file, so the stream is closed before the folder
    // goes.
    PrivateFolder folder;
    if (folder.path().empty()) return failure(500, "cannot make a folder for the file");
    const std::filesystem::path file = folder.path() / "frame.fits";
    std::string error;
    const client::Frame &frame = *shown->frame;
    if (!formats::writeFitsFile(file.string(), frame.mosaicView(), frame.facts(), error))
        return failure(500, "cannot write the FITS file: " + error);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read the buffer directly and leave the stream's state alone: a file that did
    // not open shows here as failed without end of file.
    if (!in && !in.eof()) return failure(500, "cannot read the FITS file back");
    http::Response r;
    r.contentType = "application/fits";
    r.body = std::move(bytes);
    const std::string name = "korvelux-live-" + std::to_string(shown->sequence) + ".fits";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("X-Frame-Sequence", std::to_string(shown->sequence));
    return r;
}

} // namespace korvelux::live

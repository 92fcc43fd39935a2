// png_file.cpp: PNG output through libpng's simplified write interface.
#include "korvelux/formats/png_file.h"

#include "korvelux/formats/new_file.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace korvelux::formats {

namespace {
// Releases what libpng holds for an image, also after a failed write.
class PngImage {
  public:
    PngImage() {
        std::memset(&image_, 0, sizeof image_);
        image_.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image_); }
    PngImage(const PngImage &) = delete;
    PngImage &operator=(const PngImage &) = delete;
    png_image *get() { return &image_; }

  private:
    png_image image_;
};
} // namespace

bool writePng(const std::string &path, const imaging::ImageView &image, std::string &error) {
    FileHandle file = createNewFile(path, error);
    if (!file) {
        error = "cannot create " + path + ": " + error;
        return false;
    }
    PngImage png;
    png.get()->width = image.width;
    png.get()->height = image.height;
    png.get()->format = image.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
#ifdef PNG_IMAGE_FLAG_FAST
    // Noisy sky compresses poorly however hard libpng tries; the next frame is more urgent.
    png.get()->flags |= PNG_IMAGE_FLAG_FAST;
#endif
    const auto rowStride = static_cast<png_int_32>(image.rowStride());
    errno = 0;
    if (!png_image_write_to_stdio(png.get(), file.get(), 0, image.pixels.data(), rowStride, nullptr)) {
        // libpng says only that the write failed; the system says why (a full disk).
        error = "cannot write " + path + ": " + (errno != 0 ? std::strerror(errno) : png.get()->message);
        return false;
    }
    return closeFile(std::move(file), path, error);
}

} // namespace korvelux::formats

// jpeg_encoder.cpp: tjCompress2 into a buffer kept between frames.
#include "jpeg_encoder.h"

#include <turbojpeg.h>

#include <stdexcept>

namespace korvelux::live {

// Keeps one TurboJPEG compressor for the object's life: the constructor makes it or throws,
// encode() passes each image through it, and the destructor frees it. Calls share that handle
// without a lock, so one encoder must not be used by two threads at once.
JpegEncoder::JpegEncoder(int quality) : quality_(quality) {
    handle_ = tjInitCompress();
    if (handle_ == nullptr) throw std::runtime_error(std::string("JPEG: ") + tjGetErrorStr2(nullptr));
}

JpegEncoder::~JpegEncoder() { tjDestroy(static_cast<tjhandle>(handle_)); }

std::string JpegEncoder::encode(const imaging::ImageView &image) {
    const unsigned width = image.width, height = image.height;
    const bool colour = image.channels == 3;
    // Checked before the C call, which gets a bare pointer with sizes and cannot tell where the
    // pixels end.
    if (width == 0 || height == 0 || !image.complete() || (image.channels != 1 && image.channels != 3) ||
        (colour && image.layout != imaging::ColourLayout::Interleaved))
        throw std::invalid_argument("JPEG: the pixels do not match a " + std::to_string(width) + " x " +
                                    std::to_string(height) + " image");
    auto *handle = static_cast<tjhandle>(handle_);
    // A null pointer makes tjCompress2 allocate the buffer itself, to be released with tjFree().
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // The library allocates the output; it is copied once into the string that is served.
    const int result =
        tjCompress2(handle, image.pixels.data(), static_cast<int>(width), static_cast<int>(image.rowStride()),
                    static_cast<int>(height), colour ? TJPF_RGB : TJPF_GRAY, &out, &size,
                    colour ? TJSAMP_420 : TJSAMP_GRAY, quality_, TJFLAG_FASTDCT);
    if (result != 0) {
        const std::string message = tjGetErrorStr2(handle);
        tjFree(out);
        throw std::runtime_error("JPEG: " + message);
    }
    // The size is passed because JPEG data contains zero bytes.
    std::string jpeg(reinterpret_cast<const char *>(out), size);
    tjFree(out);
    return jpeg;
}

} // namespace korvelux::live

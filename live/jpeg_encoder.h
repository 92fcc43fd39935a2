// jpeg_encoder.h: 8-bit grey or RGB images to JPEG through libturbojpeg, one compressor kept for many frames.
#pragma once

#include "korvelux/imaging/image_view.h"

#include <string>

namespace korvelux::live {

class JpegEncoder {
  public:
    // Throws std::runtime_error when libturbojpeg cannot make a compressor.
    explicit JpegEncoder(int quality = 85);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // One channel (grey) or three per pixel (red, green, blue), rows top to bottom, at the view's stride. Throws
    // std::runtime_error with libturbojpeg's message, or std::invalid_argument for an empty image, pixels that
    // stop short of its rows, or colour as planes.
    std::string encode(const imaging::ImageView &image);

  private:
    void *handle_ = nullptr; // tjhandle
    int quality_;
};

} // namespace korvelux::live

// jpeg_encoder.h: 8-bit grey or RGB images to JPEG through libturbojpeg, one compressor kept for many frames.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvelux::live {

class JpegEncoder {
  public:
    // Throws std::runtime_error when libturbojpeg cannot make a compressor.
    explicit JpegEncoder(int quality = 85);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // width * height bytes (grey) or width * height * 3 (red, green, blue), rows top to bottom. Throws
    // std::runtime_error with libturbojpeg's message, or std::invalid_argument for a size that does not match.
    std::string grey(std::span<const std::uint8_t> pixels, unsigned width, unsigned height);
    std::string rgb(std::span<const std::uint8_t> pixels, unsigned width, unsigned height);

  private:
    std::string encode(std::span<const std::uint8_t> pixels, unsigned width, unsigned height, bool colour);
    void *handle_ = nullptr; // tjhandle
    int quality_;
};

} // namespace korvelux::live

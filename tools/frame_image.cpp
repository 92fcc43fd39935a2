// frame_image.cpp: channel order of captured frames.
#include "frame_image.h"

namespace korvelux::tool {

// Copies tightly packed blue, green, red pixels into a new image with red first; bgr must hold
// width * height * 3 bytes.
FrameImage rgbFromBgr(const std::uint8_t *bgr, unsigned width, unsigned height) {
    FrameImage image{width, height, 3, {}};
    // Widened before multiplying, so the product is not computed in unsigned.
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    image.pixels.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        image.pixels[3 * i + 0] = bgr[3 * i + 2];
        image.pixels[3 * i + 1] = bgr[3 * i + 1];
        image.pixels[3 * i + 2] = bgr[3 * i + 0];
    }
    return image;
}

} // namespace korvelux::tool

// frame_output.cpp: the 16-bit copy of the frame, the output mode and the frame copied out in it.
#include "image/frame_output.h"

#include "camera/camera_state.h"
#include "image/colour_reconstruction.h"
#include "image/frame_buffers.h"
#include "image/output_formats.h"
#include "image/wide_copy.h"

#include <cstring>

namespace korvelux {
namespace {

// The formats copyFrameOut writes, selected by setBufferMode.
enum BufferMode : std::uint32_t {
    MODE_WIDE_BYTES = 0,        // n bytes of the 16-bit copy
    MODE_RAW_BYTES = 1,         // n bytes of the 8-bit frame
    MODE_GREY_COLOUR = 2,       // n samples as 3-byte grey pixels
    MODE_WIDE_GREY_COLOUR = 3,  // n 16-bit samples, each three times
    MODE_COLOUR = 4,            // the reconstructed colour frame; n is ignored
    MODE_OFFSET_BIG_ENDIAN = 5, // n 16-bit samples, offset by -32768, high byte first
    MODE_WORDS32 = 6,           // n samples as 32-bit words
};

} // namespace

void convertTo16() {
    FrameBufferState &buffers = frameBufferState();
    if (buffers.wideValid.load()) return;
    const FrameGeometry g = frameGeometry();
    widenSamples(rawBuffer(), wideBuffer(), std::size_t{g.imageWidth} * g.imageHeight);
    buffers.wideValid.store(true);
}

std::uint16_t *wideFrame() {
    convertTo16();
    return wideBuffer();
}

void setBufferMode(std::uint32_t mode) {
    frameBufferState().bufferMode.store(mode < MODE_WORDS32 ? mode : MODE_WORDS32);
}

void copyFrameOut(void *destination, std::uint32_t count) {
    auto *out = static_cast<std::uint8_t *>(destination);
    switch (frameBufferState().bufferMode.load()) {
    case MODE_WIDE_BYTES:
        convertTo16();
        copyBytes(out, wideBuffer(), count);
        break;
    case MODE_RAW_BYTES:
        // A caller may hand back the getbufptr pointer itself.
        copyBytes(out, rawBuffer(), count);
        break;
    case MODE_GREY_COLOUR:
        writeGreyAsColour(rawBuffer(), out, count);
        break;
    case MODE_WIDE_GREY_COLOUR:
        convertTo16();
        writeWideGreyAsColour(wideBuffer(), out, count);
        break;
    case MODE_COLOUR: {
        const FrameGeometry g = frameGeometry();
        reconstructColour(rawBuffer(), out, g.imageWidth, g.imageHeight);
        break;
    }
    case MODE_OFFSET_BIG_ENDIAN:
        convertTo16();
        writeOffsetBigEndian(wideBuffer(), out, count);
        break;
    default:
        writeWords32(rawBuffer(), out, count);
        break;
    }
}

void colourFromFrame(std::uint8_t *destination, std::uint32_t width, std::uint32_t height) {
    reconstructColour(rawBuffer(), destination, width, height);
}

// A host may pass null with nothing to copy, which memmove does not allow.
void copyBytes(void *destination, const void *source, std::size_t count) {
    if (count == 0) return;
    std::memmove(destination, source, count);
}

} // namespace korvelux

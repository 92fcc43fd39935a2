// frame_content.h: the bytes of one streamed frame, from the camera's reading of the block.
#pragma once

#include "sim/block_decoder.h"
#include "sim/rig_frame.h"
#include "sim/sky.h"

#include <cstdint>
#include <memory>

namespace korvelux::sim {

// Fills the streamed lines after the image columns.
inline constexpr std::uint8_t BLANKING_BYTE = 0xB1;

// Everything a frame's bytes depend on, fixed when the frame starts.
struct FrameContent {
    SensorReadout readout;
    std::uint64_t frameIndex = 0; // frames started since the camera came on the bus
    bool testPattern = false;
    bool redStar = false; // the scene is one red star instead of the star field
    // The star field as the focus stands when the frame starts; null for the other scenes.
    std::shared_ptr<const StarMap> stars;
    // Where guide pulses moved the field during the exposure: known once the exposure has ended.
    FieldPath field;
    // The sky's transmission over the exposure (below 1 while a cloud passed): known once it has ended.
    double transmission = 1.0;
    // Whether the camera sits in the rig, and the frame it drew through it once the exposure had ended.
    bool rigOn = false;
    std::shared_ptr<const RigFrame> rig;
};

// Draws what the stream's lines [fromLine, toLine) read before renderStreamBytes writes them: a rig frame's map rows.
// Each line is prepared once, in bands that start on an even line (and may end on an odd one only at the frame's
// end); different bands may be prepared, and their bytes written, on different threads at the same time.
void prepareStreamLines(const FrameContent &content, std::uint64_t fromLine, std::uint64_t toLine);

// Writes count bytes of the frame's stream, starting at stream offset offset, from lines prepared.
// The stream is lines of readout.lineLength bytes: readout.streamedColumns
// image bytes, then blanking.
//   Test pattern: image byte j of line y is (j + 3y + frameIndex) mod 256.
//   Otherwise: the sky (or the red star), averaged over the field's path, through the sensor's Bayer mosaic
//   (even sensor rows green/red, odd rows blue/green, by absolute sensor row and
//   column), scaled by exposure and gain, with shot and read noise.
void renderStreamBytes(const FrameContent &content, std::uint64_t offset, std::uint8_t *out, std::uint64_t count);

// The sensor's gain factor for a gain register code.
double gainFactor(std::uint32_t code);

} // namespace korvelux::sim

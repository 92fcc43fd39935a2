// frame_loop.h: the ThreadedExposure loop the frame-rate benchmarks time, whatever carries the simulated camera.
#pragma once

#include "sim/block_decoder.h"

#include <optional>
#include <string>
#include <vector>

namespace korvelux::bench {

// How a benchmark reaches the simulated camera behind the library: in the
// same process through the ksim_* controls, or on an emulated USB bus.
struct CameraControls {
    const char *transport;               // said in the table's heading
    void (*plugRunningCamera)();         // a camera, running its firmware, with nothing in flight
    void (*setTimeScale)(double factor); // camera milliseconds per real millisecond
    void (*showTestPattern)();           // frames carry the numbered test pattern
    sim::SensorReadout (*lastReadout)(); // what the camera decoded from the last register block
};

// One row of the table: a window in unbinned sensor pixels and its binning.
struct LoopWindow {
    std::string name;
    unsigned x, y, width, height, binning;
};

struct FrameLoopOptions {
    unsigned frames = 1000;
    double timeScale = 4.0;
    unsigned windows = 5; // the first windows of the table only
    // Windows given on the command line, in place of the table's.
    std::vector<LoopWindow> ownWindows;
    // The host's pattern of work: false fetches each frame's colour with
    // GETBUFFER before it starts the next exposure; true starts the next
    // exposure into its other buffer first and makes the colour of the frame
    // just in with debayerImage while the camera exposes, as a video host
    // that keeps up does.
    bool overlap = false;
    // The frame stays in the library's buffer and the host makes nothing of
    // it: the library's own share of the loop, apart from the colour.
    bool raw = false;
};

// Reads --frames, --time-scale, --windows, --window, --overlap and --raw over the defaults given, which --help
// states. On --help returns nothing and sets exitCode to 0; on anything it does not take prints why and sets it to 2.
// description is the program's own, said first in its help.
std::optional<FrameLoopOptions> parseFrameLoopOptions(int argc, char **argv, const std::string &description,
                                                      FrameLoopOptions defaults, int &exitCode);

// Runs the loop for each window and prints the table; 0 when no frame was
// lost or skipped.
int runFrameLoops(const CameraControls &camera, const FrameLoopOptions &options);

} // namespace korvelux::bench

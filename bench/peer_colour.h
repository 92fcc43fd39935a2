// peer_colour.h: other libraries' mosaic-to-colour routines, run on the same frame as ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvelux::bench {

struct PeerRoutine {
    std::string name;
    std::size_t outputBytes = 0;
    std::function<void()> run;
};

// The peers this benchmark was built with, each turning the width x height
// mosaic (our sensor's GRBG layout) into 3-byte colour pixels in output.
std::vector<PeerRoutine> peerColourRoutines(const std::uint8_t *mosaic, std::uint8_t *output, std::uint32_t width,
                                            std::uint32_t height);

// Names of the peers the build did not find.
std::vector<std::string> peersNotBuilt();

inline const std::string OPENCV_PEER = "OpenCV cvtColor Bayer->BGR 1 thread";
inline const std::string DC1394_SIMPLE_PEER = "libdc1394 SIMPLE";
inline const std::string DC1394_NEAREST_PEER = "libdc1394 NEAREST";

} // namespace korvelux::bench

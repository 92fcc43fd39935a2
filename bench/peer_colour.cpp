// peer_colour.cpp: OpenCV's and libdc1394's Bayer-to-colour routines, where the build found them.
#include "peer_colour.h"

#if KORVELUX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if KORVELUX_BENCH_DC1394
#include <dc1394/conversions.h>
#endif

namespace korvelux::bench {

std::vector<PeerRoutine> peerColourRoutines([[maybe_unused]] const std::uint8_t *mosaic,
                                            [[maybe_unused]] std::uint8_t *output, [[maybe_unused]] std::uint32_t width,
                                            [[maybe_unused]] std::uint32_t height) {
    std::vector<PeerRoutine> peers;
    [[maybe_unused]] const std::size_t bytes = 3 * std::size_t{width} * height;
#if KORVELUX_BENCH_OPENCV
    // One thread, as our routine runs; the Mats wrap our buffers, so nothing
    // is allocated per call. OpenCV names a pattern from the second row and
    // column: its GB is the sensor's GRBG.
    cv::setNumThreads(1);
    peers.push_back({OPENCV_PEER, bytes, [=] {
                         const cv::Mat in(static_cast<int>(height), static_cast<int>(width), CV_8UC1,
                                          const_cast<std::uint8_t *>(mosaic));
                         cv::Mat out(static_cast<int>(height), static_cast<int>(width), CV_8UC3, output);
                         cv::cvtColor(in, out, cv::COLOR_BayerGB2BGR);
                     }});
#endif
#if KORVELUX_BENCH_DC1394
    for (const auto &[name, method] : {std::pair{DC1394_SIMPLE_PEER, DC1394_BAYER_METHOD_SIMPLE},
                                       {DC1394_NEAREST_PEER, DC1394_BAYER_METHOD_NEAREST}})
        peers.push_back({name, bytes, [=, method = method] {
                             dc1394_bayer_decoding_8bit(mosaic, output, width, height, DC1394_COLOR_FILTER_GRBG,
                                                        method);
                         }});
#endif
    return peers;
}

std::vector<std::string> peersNotBuilt() {
    std::vector<std::string> missing;
#if !KORVELUX_BENCH_OPENCV
    missing.push_back("OpenCV (libopencv-imgproc-dev)");
#endif
#if !KORVELUX_BENCH_DC1394
    missing.push_back("libdc1394 (libdc1394-dev)");
#endif
    return missing;
}

} // namespace korvelux::bench

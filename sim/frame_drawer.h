// frame_drawer.h: a frame's bytes made ahead of the stream, in bands, on the camera's own threads.
#pragma once

#include "sim/frame_content.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvelux::sim {

// A real camera reads its sensor out while the bytes go over the bus; the simulated one draws a frame's pixels
// once its exposure has ended, which costs the host's thread the drawing if it is done when a read asks for the
// bytes. The drawer makes the bytes of one frame at a time into a buffer of its own, in bands of lines claimed in
// order by its threads, so that a read that comes later only copies them. A read that catches up with the drawing
// draws the next band itself, or waits for the one another thread draws: what it gets is the same bytes.
//
// Thread-safe. Memory: one frame's bytes, the buffer kept from frame to frame; nothing is allocated per frame but
// a bigger buffer for a bigger frame. The threads start with the first frame and end with the drawer.
class FrameDrawer {
  public:
    // threads: how many threads of its own draw (0: only the readers do).
    explicit FrameDrawer(unsigned threads);
    ~FrameDrawer();
    FrameDrawer(const FrameDrawer &) = delete;
    FrameDrawer &operator=(const FrameDrawer &) = delete;

    // Starts drawing stream bytes [0, bytes) of a frame whose content is complete (its path taken). The content
    // is read, unchanged, until drop or the next start; the frame drawn before, if any, is dropped first.
    void start(const FrameContent &content, std::uint64_t bytes);
    // Copies stream bytes [offset, offset + count) of the frame being drawn, once they are drawn; bytes past what
    // start asked for, or with no frame being drawn, come out as blanking. Not at the same time as start or drop.
    void copy(std::uint64_t offset, std::uint8_t *out, std::uint64_t count);
    // Stops drawing the frame (dropped or ended): returns once no band of it is being drawn, so that its content
    // may go.
    void drop();

    // CPU seconds the drawer's own threads spent drawing (where the system keeps CPU time per thread).
    double cpuSeconds() const;

    // Lines per band: even, about BAND_BYTES of stream each.
    static std::uint64_t bandLines(std::uint64_t lineLength);
    static constexpr std::uint64_t BAND_BYTES = 32 * 1024;

  private:
    using Lock = std::unique_lock<std::mutex>;
    void startThreads();
    void work();
    // Draws the frame's next band: called with the lock held and a band left to claim; holds it again on return.
    void drawNextBand(Lock &lock);
    void dropLocked(Lock &lock);
    std::uint64_t readyBytes() const;

    const unsigned threadCount_;
    mutable std::mutex mutex_;
    std::condition_variable work_;  // a band to draw, or the end: the drawer's threads wait on it
    std::condition_variable drawn_; // a band drawn: readers and drop wait on it
    unsigned waiting_ = 0;          // readers and drops waiting on drawn_
    bool stopping_ = false;
    // The frame being drawn, all under mutex_ (the bytes of a band are written outside it by the one who claimed it).
    const FrameContent *content_ = nullptr;
    std::uint64_t bytes_ = 0, lineLength_ = 0, lines_ = 0, bandLines_ = 0, bands_ = 0;
    std::uint64_t nextBand_ = 0;   // the next band to claim
    std::vector<char> drawnBands_; // per band: drawn
    std::uint64_t drawnFrom0_ = 0; // bands drawn from the first on, without a gap
    unsigned drawing_ = 0;         // bands claimed and not yet drawn
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t bufferSize_ = 0;
    std::vector<std::thread> threads_;
    std::atomic<std::uint64_t> cpuNs_{0};
};

} // namespace korvelux::sim

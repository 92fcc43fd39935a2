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
// Thread-safe. Memory: the frame being drawn, and for a moment the one dropped before it (a band still being
// finished), never a queue. The threads start with the first frame and end with the drawer.
class FrameDrawer {
  public:
    // threads: how many threads of its own draw (0: only the readers do).
    explicit FrameDrawer(unsigned threads);
    ~FrameDrawer();
    FrameDrawer(const FrameDrawer &) = delete;
    FrameDrawer &operator=(const FrameDrawer &) = delete;

    // Starts drawing stream bytes [0, bytes) of a frame whose content is complete (its path taken); the frame drawn
    // before, if any, is dropped.
    void start(std::shared_ptr<const FrameContent> content, std::uint64_t bytes);
    // Copies stream bytes [offset, offset + count) of the frame being drawn, once they are drawn; bytes past what
    // start asked for, or with no frame being drawn, come out as blanking.
    void copy(std::uint64_t offset, std::uint8_t *out, std::uint64_t count);
    // Stops drawing the frame (dropped or ended) and lets its buffer go.
    void drop();

    // CPU seconds the drawer's own threads spent drawing (where the system keeps CPU time per thread).
    double cpuSeconds() const;

    // Lines per band: even, about BAND_BYTES of stream each.
    static std::uint64_t bandLines(std::uint64_t lineLength);
    static constexpr std::uint64_t BAND_BYTES = 32 * 1024;

  private:
    struct Job;
    using Lock = std::unique_lock<std::mutex>;
    void startThreads();
    void work();
    // Draws the job's next band: called with the lock held and a band left to claim; holds it again on return.
    void drawNextBand(Lock &lock, const std::shared_ptr<Job> &job);
    static void drawBand(Job &job, std::uint64_t band);

    const unsigned threadCount_;
    mutable std::mutex mutex_;
    std::condition_variable work_;  // a frame to draw, or the end: the drawer's threads wait on it
    std::condition_variable drawn_; // a band drawn: a reader that waits for one waits on it
    unsigned readersWaiting_ = 0;   // under mutex_
    std::shared_ptr<Job> job_;      // the frame being drawn, under mutex_
    bool stopping_ = false;         // under mutex_
    std::vector<std::thread> threads_;
    std::atomic<std::uint64_t> cpuNs_{0};
};

} // namespace korvelux::sim

// frame_writer.h: writes captured frames to their files on a thread of its own while the next exposure runs.
#pragma once

#include "frame_files.h"
#include "korvelux/formats/ser_file.h"
#include "tool_options.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace korvelux::tool {

// Frames waiting for the writer at most: enough to ride out a slow disk for
// a moment, few enough that full frames in colour (12 MiB each) stay cheap.
inline constexpr std::size_t WRITE_QUEUE_DEPTH = 4;

// Writes frames in the order given, each through writeFrameFiles, and lists
// every file written on paths, one path per line, as soon as it is in place.
// With SER asked for, each frame is also appended to the run's one SER file,
// which finish() completes and lists; frames already queued go into it even
// after an interrupt, so an interrupted run leaves it complete.
// A full queue makes submit wait: a frame is never dropped for speed. After a
// failed write nothing more is written.
class FrameWriter {
  public:
    FrameWriter(const CaptureOptions &options, std::ostream &paths, std::size_t depth = WRITE_QUEUE_DEPTH);
    ~FrameWriter(); // finish()
    FrameWriter(const FrameWriter &) = delete;
    FrameWriter &operator=(const FrameWriter &) = delete;

    // Queues a frame, waiting while the queue is full. False, and the frame
    // not queued, once a write has failed.
    bool submit(CapturedFrame frame);

    // Writes what is queued, ends the thread and returns the message of the
    // first failed write, if any. Later calls return the same.
    std::optional<std::string> finish();

  private:
    void run();

    const CaptureOptions &options_;
    std::ostream &paths_;
    const std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<CapturedFrame> queue_;
    bool closing_ = false;
    std::optional<std::string> failure_;
    std::optional<formats::SerWriter> ser_; // when SER is asked for; only the writer's thread touches it until finish()
    bool finished_ = false;
    std::thread thread_;
};

} // namespace korvelux::tool

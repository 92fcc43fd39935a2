// frame_writer.cpp: the writer thread and its bounded queue of captured frames.
#include "frame_writer.h"

#include <utility>

namespace korvelux::tool {

// Hands frames from the capturing thread to one writer thread through a bounded queue. The mutex
// guards the queue, the closing flag and the failure; one condition variable signals every change
// to them, so each side rechecks its own condition. The thread starts as the last member, when all
// it uses is ready. The options and the stream are held by reference and must outlive the writer.
FrameWriter::FrameWriter(const CaptureOptions &options, std::ostream &paths, std::size_t depth)
    : options_(options), paths_(paths), depth_(depth == 0 ? 1 : depth), thread_([this] { run(); }) {}

FrameWriter::~FrameWriter() { finish(); }

bool FrameWriter::submit(CapturedFrame frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < depth_ || failure_; });
    if (failure_) return false;
    queue_.push_back(std::move(frame));
    changed_.notify_all();
    return true;
}

std::optional<std::string> FrameWriter::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return failure_;
}

void FrameWriter::run() {
    for (;;) {
        CapturedFrame frame;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
            // Closing alone does not end the loop: frames still queued are written first.
            if (queue_.empty()) return; // closing, and everything written
            frame = std::move(queue_.front());
            queue_.pop_front();
            changed_.notify_all(); // room for the next frame
        }
        // The lock is released here, so submit can queue frames during the slow disk work.
        std::string error;
        const auto written = writeFrameFiles(frame, options_, error);
        if (!written) {
            std::lock_guard lock(mutex_);
            // Set before the wake-up, so a submit waiting for room returns false.
            failure_ = error;
            queue_.clear();
            changed_.notify_all();
            return;
        }
        for (const std::string &path : *written)
            paths_ << path << "\n";
        paths_.flush();
    }
}

} // namespace korvelux::tool

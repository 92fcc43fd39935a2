// frame_writer.cpp: the writer thread and its bounded queue of captured frames.
#include "frame_writer.h"

#include "metrics_line.h"

#include <algorithm>
#include <utility>

namespace korvelux::tool {

namespace {
// Hands captured frames from the submitting thread to one writing thread through a bounded queue
// guarded by mutex_, with changed_ signalling room, new frames, closing and failure alike.
// submit() waits for room, run() takes frames in order and writes them outside the lock, and
// finish() lets the queue drain, joins the thread and then completes the SER file, if there is
// one. A failure empties the queue and ends the thread, so a waiting submit() returns false.
std::optional<formats::SerWriter> serWriterFor(const CaptureOptions &options) {
    if (std::find(options.formats.begin(), options.formats.end(), OutputFormat::Ser) == options.formats.end())
        return std::nullopt;
    return std::optional<formats::SerWriter>(
        std::in_place, formats::SerRecording{options.outputDir, options.observer, options.telescope});
}
bool onlySer(const CaptureOptions &options) {
    return std::all_of(options.formats.begin(), options.formats.end(),
                       [](OutputFormat f) { return f == OutputFormat::Ser; });
}
} // namespace

// options and paths are held by reference and must outlive the writer. A depth of 0 becomes 1,
// since submit() could otherwise never find room. thread_ is declared last, so the members run()
// uses exist before it starts.
FrameWriter::FrameWriter(const CaptureOptions &options, std::ostream &paths, std::size_t depth)
    : options_(options), paths_(paths), depth_(depth == 0 ? 1 : depth), ser_(serWriterFor(options)),
      thread_([this] { run(); }) {}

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
    // Not joinable on a second call, for example from the destructor after an explicit finish().
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    if (ser_ && !finished_) {
        // The thread has ended: the SER file is this thread's now.
        std::string error;
        const std::optional<std::string> path = ser_->finish(error);
        if (path) {
            paths_ << *path << "\n";
            paths_.flush();
        } else if (!error.empty() && !failure_) {
            failure_ = error;
        }
    }
    finished_ = true;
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
            // The slot is free before the frame is written, so with a depth of 4 up to five frames
            // are held: four waiting and one being written.
            changed_.notify_all(); // room for the next frame
        }
        std::string error;
        std::optional<std::vector<std::string>> written;
        // The SER append comes first; if it fails, the frame gets no files of its own.
        if (ser_ && !ser_->append(frame.frame.mosaicView(), frame.frame.startUtc(), error))
            written = std::nullopt;
        else
            written = onlySer(options_) ? std::vector<std::string>{} : writeFrameFiles(frame, options_, error);
        if (!written) {
            std::lock_guard lock(mutex_);
            failure_ = error;
            queue_.clear();
            changed_.notify_all();
            return;
        }
        for (const std::string &path : *written)
            paths_ << path << "\n";
        // Measured here rather than in the capture loop: the next exposure is not held up by it.
        if (options_.metrics)
            paths_ << metricsLine(frame.info.frameNumber, analysis::focusMetricsOf(frame.frame.mosaicView())) << "\n";
        paths_.flush();
        if (!paths_) {
            // The files are whole and in place; only their names could not be listed.
            std::lock_guard lock(mutex_);
            failure_ = "standard output is closed, so the files written cannot be listed; stopping after this frame";
            queue_.clear();
            changed_.notify_all();
            return;
        }
    }
}

} // namespace korvelux::tool

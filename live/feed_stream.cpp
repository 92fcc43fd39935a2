// feed_stream.cpp: a part is taken whole from the latest frame and copied out as the server asks for bytes.
#include "feed_stream.h"

#include <algorithm>
#include <cstring>

namespace korvelux::live {

FeedStream::FeedStream(std::shared_ptr<LiveFeed> feed) : feed_(std::move(feed)) {}

FeedStream::~FeedStream() {
    if (listener_ != 0) feed_->unlisten(listener_);
}

long FeedStream::read(char *buffer, std::size_t capacity) {
    // Listening starts with the first read, on the server's thread, once the server has set the waker.
    if (listener_ == 0) listener_ = feed_->listen([this] { wake(); });
    if (piece_ == 3) {
        // Read ended() first: a frame published before the end is still sent.
        const bool ended = feed_->ended();
        std::shared_ptr<const ShownFrame> frame = feed_->latest();
        if (!frame || frame->sequence == sentSequence_) return ended ? -1 : 0;
        current_ = std::move(frame);
        sentSequence_ = current_->sequence;
        head_ = partHead(*current_);
        piece_ = 0;
        offset_ = 0;
    }
    std::size_t written = 0;
    while (piece_ < 3 && written < capacity) {
        const std::string_view piece = piece_ == 0   ? std::string_view(head_)
                                       : piece_ == 1 ? partBody(*current_)
                                                     : partTail();
        const std::size_t n = std::min(capacity - written, piece.size() - offset_);
        std::memcpy(buffer + written, piece.data() + offset_, n);
        written += n;
        offset_ += n;
        if (offset_ == piece.size()) {
            ++piece_;
            offset_ = 0;
        }
    }
    if (piece_ == 3) current_.reset();
    return static_cast<long>(written);
}

std::string MjpegStream::partHead(const ShownFrame &frame) const {
    return std::string("--") + MJPEG_BOUNDARY +
           "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(frame.jpeg.size()) + "\r\n\r\n";
}

std::string EventStream::partHead(const ShownFrame &frame) const {
    return "id: " + std::to_string(frame.sequence) + "\ndata: ";
}

} // namespace korvelux::live

// feed_stream.cpp: a part is taken whole from the latest frame or status and copied out as the server asks for
// bytes.
#include "feed_stream.h"

#include <algorithm>
#include <cstring>

namespace korvelux::live {

FeedStream::FeedStream(std::shared_ptr<LiveFeed> feed) : feed_(std::move(feed)) { feed_->addViewer(); }

FeedStream::~FeedStream() {
    if (listener_ != 0) feed_->unlisten(listener_);
    feed_->removeViewer();
}

std::shared_ptr<const ShownFrame> FeedStream::unsentFrame() {
    std::shared_ptr<const ShownFrame> frame = feed_->latest();
    if (!frame || frame->sequence == sentSequence_) return nullptr;
    sentSequence_ = frame->sequence;
    return frame;
}

long FeedStream::read(char *buffer, std::size_t capacity) {
    // Listening starts with the first read, on the server's thread, once the server has set the waker.
    if (listener_ == 0) listener_ = feed_->listen([this] { wake(); }, sendsStatus());
    if (piece_ == 3) {
        // Read ended() first: what was published before the end is still sent.
        const bool ended = feed_->ended();
        part_ = Part{};
        if (!nextPart(part_)) return ended ? -1 : 0;
        piece_ = 0;
        offset_ = 0;
    }
    std::size_t written = 0;
    while (piece_ < 3 && written < capacity) {
        const std::string_view piece = piece_ == 0   ? std::string_view(part_.head)
                                       : piece_ == 1 ? part_.body
                                                     : part_.tail;
        const std::size_t n = std::min(capacity - written, piece.size() - offset_);
        if (n > 0) std::memcpy(buffer + written, piece.data() + offset_, n); // an empty piece may have no data()
        written += n;
        offset_ += n;
        if (offset_ == piece.size()) {
            ++piece_;
            offset_ = 0;
        }
    }
    if (piece_ == 3) part_ = Part{};
    return static_cast<long>(written);
}

bool MjpegStream::nextPart(Part &part) {
    std::shared_ptr<const ShownFrame> frame = unsentFrame();
    if (!frame) return false;
    part.head = std::string("--") + MJPEG_BOUNDARY +
                "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(frame->jpeg.size()) + "\r\n\r\n";
    part.body = frame->jpeg;
    part.tail = "\r\n";
    part.keep = std::move(frame);
    return true;
}

bool EventStream::nextPart(Part &part) {
    // A frame before the status it came with: the page shows the new frame, then what the camera does next.
    if (std::shared_ptr<const ShownFrame> frame = unsentFrame()) {
        part.head = "id: " + std::to_string(frame->sequence) + "\ndata: ";
        part.body = frame->metricsJson;
        part.tail = "\n\n";
        part.keep = std::move(frame);
        return true;
    }
    const std::uint64_t revision = feed()->status().revision;
    if (revision == 0 || revision == sentStatus_) return false;
    sentStatus_ = revision;
    part.head = "event: status\ndata: " + feed()->statusJson();
    part.tail = "\n\n";
    return true;
}

} // namespace korvelux::live

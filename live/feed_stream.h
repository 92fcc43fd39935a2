// feed_stream.h: the live feed as a streaming HTTP answer: MJPEG for images, Server-Sent Events for metrics and the
// camera's status.
#pragma once

#include "http/http_exchange.h"
#include "live_feed.h"

#include <memory>
#include <string>
#include <string_view>

namespace korvelux::live {

// Sends what the feed publishes, one part at a time; a viewer that reads slower than frames come gets the latest
// frame once it has taken the whole of the previous part, so it skips frames and never holds the camera back.
class FeedStream : public http::ResponseStream {
  public:
    explicit FeedStream(std::shared_ptr<LiveFeed> feed);
    ~FeedStream() override;
    long read(char *buffer, std::size_t capacity) override;

  protected:
    // One part: a head, a body held by keep (or in the head alone), and a tail.
    struct Part {
        std::string head;
        std::string_view body;
        std::shared_ptr<const void> keep; // what body points into
        std::string_view tail;
    };
    // The next part to send, when there is one the viewer has not had.
    virtual bool nextPart(Part &part) = 0;
    // Whether a status change may bring a part.
    virtual bool sendsStatus() const { return false; }
    const std::shared_ptr<LiveFeed> &feed() const { return feed_; }

    // For streams of frames: the latest frame when the viewer has not had it yet.
    std::shared_ptr<const ShownFrame> unsentFrame();

  private:
    std::shared_ptr<LiveFeed> feed_;
    std::uint64_t listener_ = 0;
    Part part_;
    std::uint64_t sentSequence_ = 0;
    int piece_ = 3; // 0 head, 1 body, 2 tail, 3 done
    std::size_t offset_ = 0;
};

// multipart/x-mixed-replace; boundary=MJPEG_BOUNDARY, a JPEG per part.
inline constexpr const char *MJPEG_BOUNDARY = "korvelux-frame";
class MjpegStream : public FeedStream {
  public:
    using FeedStream::FeedStream;

  protected:
    bool nextPart(Part &part) override;
};

// text/event-stream: a message per frame, its data the metrics JSON (one line) and its id the frame's sequence; and
// an event "status" at each change of the camera's status, its data the status JSON (statusJson()).
class EventStream : public FeedStream {
  public:
    using FeedStream::FeedStream;

  protected:
    bool nextPart(Part &part) override;
    bool sendsStatus() const override { return true; }

  private:
    std::uint64_t sentStatus_ = 0;
};

} // namespace korvelux::live

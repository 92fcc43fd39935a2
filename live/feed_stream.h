// feed_stream.h: the live feed as a streaming HTTP answer: MJPEG for images, Server-Sent Events for metrics.
#pragma once

#include "http/http_exchange.h"
#include "live_feed.h"

#include <memory>
#include <string>
#include <string_view>

namespace korvelux::live {

// Sends each frame the feed publishes as one part; a viewer that reads slower than frames come gets the latest
// frame once it has taken the whole of the previous part, so it skips frames and never holds the camera back.
class FeedStream : public http::ResponseStream {
  public:
    explicit FeedStream(std::shared_ptr<LiveFeed> feed);
    ~FeedStream() override;
    long read(char *buffer, std::size_t capacity) override;

  protected:
    virtual std::string partHead(const ShownFrame &frame) const = 0;
    virtual std::string_view partBody(const ShownFrame &frame) const = 0;
    virtual std::string_view partTail() const = 0;

  private:
    std::shared_ptr<LiveFeed> feed_;
    std::uint64_t listener_ = 0;
    std::shared_ptr<const ShownFrame> current_; // the frame being sent
    std::uint64_t sentSequence_ = 0;
    std::string head_;
    int piece_ = 3; // 0 head, 1 body, 2 tail, 3 done
    std::size_t offset_ = 0;
};

// multipart/x-mixed-replace; boundary=MJPEG_BOUNDARY, a JPEG per part.
inline constexpr const char *MJPEG_BOUNDARY = "korvelux-frame";
class MjpegStream : public FeedStream {
  public:
    using FeedStream::FeedStream;

  protected:
    std::string partHead(const ShownFrame &frame) const override;
    std::string_view partBody(const ShownFrame &frame) const override { return frame.jpeg; }
    std::string_view partTail() const override { return "\r\n"; }
};

// text/event-stream: an event per frame, its data the metrics JSON (one line) and its id the frame's sequence.
class EventStream : public FeedStream {
  public:
    using FeedStream::FeedStream;

  protected:
    std::string partHead(const ShownFrame &frame) const override;
    std::string_view partBody(const ShownFrame &frame) const override { return frame.metricsJson; }
    std::string_view partTail() const override { return "\n\n"; }
};

} // namespace korvelux::live

// image_answer_stream.h: an imagearray answer, JSON or ImageBytes, written column by column while it is sent.
#pragma once

#include "http/http_exchange.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace korvelux::alpaca {

// A full frame is megabytes in either form; made as it is sent, each download holds one column at a time and the
// frame itself is shared, so parallel downloads cost no copy each.
class ImageAnswerStream : public http::ResponseStream {
  public:
    enum class Form { Json, ImageBytes };

    // owner keeps mosaic (row after row, width * height bytes) alive while the answer is sent.
    ImageAnswerStream(Form form, std::shared_ptr<const void> owner, std::span<const std::uint8_t> mosaic,
                      unsigned width, unsigned height, std::uint32_t clientTransactionId,
                      std::uint32_t serverTransactionId);

    long read(char *buffer, std::size_t capacity) override;
    std::optional<std::uint64_t> size() const override; // ImageBytes: known; JSON: not
    // The whole answer at once.
    std::string drain();

  private:
    void fillNext(); // the next piece into pending_
    Form form_;
    std::shared_ptr<const void> owner_;
    std::span<const std::uint8_t> mosaic_;
    unsigned width_;
    unsigned height_;
    bool complete_; // a mosaic shorter than width * height is never read
    std::uint32_t clientTransactionId_;
    std::uint32_t serverTransactionId_;
    int stage_ = 0; // 0 the opening, 1 the columns, 2 the closing, 3 the end
    unsigned column_ = 0;
    std::string pending_;
    std::size_t offset_ = 0;
};

} // namespace korvelux::alpaca

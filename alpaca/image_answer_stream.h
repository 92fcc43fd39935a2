// image_answer_stream.h: an imagearray answer, JSON or ImageBytes, made while it is sent.
#pragma once

#include "column_order.h"
#include "http/http_exchange.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvelux::alpaca {

// A full frame is megabytes in either form. The image, already in column order, is shared by every download of
// it; each download holds only its place in it (and one column's text for JSON), and ImageBytes pieces are copied
// straight from it.
class ImageAnswerStream : public http::ResponseStream {
  public:
    enum class Form { Json, ImageBytes };

    // The image is read through a weak pointer, held only while a piece is made: once the server lets it go,
    // the answer ends where it is, short of its length, so the client sees a broken download rather than wrong
    // pixels.
    ImageAnswerStream(Form form, std::weak_ptr<const ColumnImage> image, std::uint32_t clientTransactionId,
                      std::uint32_t serverTransactionId);

    long read(char *buffer, std::size_t capacity) override;
    std::optional<std::uint64_t> size() const override; // ImageBytes: known; JSON: not
    // The whole answer at once.
    std::string drain();

  private:
    void fillNext(const ColumnImage &image); // the next piece into pending_
    Form form_;
    std::weak_ptr<const ColumnImage> image_;
    unsigned width_ = 0;
    unsigned height_ = 0;
    bool complete_ = false;
    std::uint32_t clientTransactionId_;
    std::uint32_t serverTransactionId_;
    int stage_ = 0;              // 0 the opening, 1 the pixels, 2 the closing, 3 the end
    unsigned column_ = 0;        // JSON: the next column
    std::size_t sentPixels_ = 0; // ImageBytes: pixels sent
    std::string pending_;
    std::size_t offset_ = 0;
};

} // namespace korvelux::alpaca

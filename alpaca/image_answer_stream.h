// image_answer_stream.h: an imagearray answer, JSON or ImageBytes, written column by column while it is sent.
#pragma once

#include "http/http_exchange.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvelux::alpaca {

// A full frame is megabytes in either form; made as it is sent, each download holds a few columns at a time and the
// frame itself is shared, so parallel downloads cost no copy each. The columns are gathered a block at a time
// (each row's stretch of the block read once, in order), so the frame is read at memory speed although the answer
// runs down its columns.
class ImageAnswerStream : public http::ResponseStream {
  public:
    enum class Form { Json, ImageBytes };

    // Columns gathered at a time: a block of the frame's width that stays in the first-level cache as it is written.
    static constexpr unsigned BLOCK_COLUMNS = 64;

    // owner, when given, keeps mosaic (row after row, width * height bytes) alive while each piece is made; once
    // it is gone (the server let the frame go), the answer ends where it is, short of its length, so the client
    // sees a broken download rather than wrong pixels. Without an owner, mosaic outlives the stream.
    ImageAnswerStream(Form form, std::weak_ptr<const void> owner, std::span<const std::uint8_t> mosaic, unsigned width,
                      unsigned height, std::uint32_t clientTransactionId, std::uint32_t serverTransactionId);

    long read(char *buffer, std::size_t capacity) override;
    std::optional<std::uint64_t> size() const override; // ImageBytes: known; JSON: not
    // The whole answer at once.
    std::string drain();

  private:
    void fillNext(); // the next piece into pending_
    Form form_;
    std::weak_ptr<const void> owner_;
    bool owned_;
    std::vector<std::uint8_t> block_; // BLOCK_COLUMNS columns, one after another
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

// Columns first .. first + count - 1 of a mosaic (row after row, width * height bytes) into out, one whole column
// after another (ImageArray's order).
void gatherColumns(std::span<const std::uint8_t> mosaic, unsigned width, unsigned height, unsigned first,
                   unsigned count, std::vector<std::uint8_t> &out);

} // namespace korvelux::alpaca

// image_answer_stream.cpp: the opening, the pixels in column order and the closing of each form.
#include "image_answer_stream.h"

#include "image_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvelux::alpaca {

namespace {

// "0" to "255" for every byte value, so each pixel is one short append.
struct ByteTexts {
    // At most three of the four characters are used, and length says how many to append: 1 for 7,
    // 3 for 255.
    std::array<std::array<char, 4>, 256> text{};
    std::array<std::uint8_t, 256> length{};
    ByteTexts() {
        for (unsigned v = 0; v < 256; ++v) {
            std::string s = std::to_string(v);
            length[v] = static_cast<std::uint8_t>(s.size());
            for (std::size_t i = 0; i < s.size(); ++i)
                text[v][i] = s[i];
        }
    }
};

} // namespace

ImageAnswerStream::ImageAnswerStream(Form form, std::weak_ptr<const ColumnImage> image,
                                     std::uint32_t clientTransactionId, std::uint32_t serverTransactionId)
    : form_(form), image_(std::move(image)), clientTransactionId_(clientTransactionId),
      serverTransactionId_(serverTransactionId) {
    // Copied now so that size() can answer without the image. If it has already expired, the sizes
    // stay 0 and the first read() returns -1.
    if (const auto held = image_.lock()) {
        width_ = held->width;
        height_ = held->height;
        complete_ = held->complete;
    }
}

std::optional<std::uint64_t> ImageAnswerStream::size() const {
    if (form_ == Form::Json) return std::nullopt;
    // The 64-bit factor keeps the product from wrapping at 32 bits. A 4 by 3 image gives 44 + 12 =
    // 56.
    return IMAGE_BYTES_HEADER_SIZE + std::uint64_t{width_} * height_;
}

// Replaces pending_ and moves stage_ on. It must be called only when the previous piece has been
// copied out whole, as read() does, because clearing pending_ drops whatever was left.
void ImageAnswerStream::fillNext(const ColumnImage &image) {
    // Built on the first call, then shared by all streams.
    static const ByteTexts bytes;
    pending_.clear();
    offset_ = 0;
    const bool json = form_ == Form::Json;
    if (stage_ == 0) {
        if (json) {
            pending_ = "{\"Type\":2,\"Rank\":2,\"Value\":[";
        } else {
            const auto header = encodeImageBytesHeader(clientTransactionId_, serverTransactionId_, width_, height_);
            pending_.assign(header.begin(), header.end());
        }
        // JSON lists no pixels of an incomplete mosaic; ImageBytes keeps its declared size with zeros.
        stage_ = (json && !complete_) || width_ == 0 || height_ == 0 ? 2 : 1;
        return;
    }
    if (stage_ == 1) {
        // JSON only: ImageBytes pixels are copied straight from the image in read().
        const unsigned x = column_++;
        pending_ += x > 0 ? ",[" : "[";
        // Columns lie one after another: with a height of 3, column 2 starts at byte 6.
        const std::uint8_t *column = image.columns.data() + std::size_t{x} * height_;
        for (unsigned y = 0; y < height_; ++y) {
            if (y > 0) pending_ += ',';
            pending_.append(bytes.text[column[y]].data(), bytes.length[column[y]]);
        }
        pending_ += ']';
        if (column_ == width_) stage_ = 2;
        return;
    }
    // ImageBytes has no closing text: pending_ stays empty and only the stage advances.
    if (stage_ == 2 && json)
        pending_ = "],\"ClientTransactionID\":" + std::to_string(clientTransactionId_) +
                   ",\"ServerTransactionID\":" + std::to_string(serverTransactionId_) +
                   ",\"ErrorNumber\":0,\"ErrorMessage\":\"\"}";
    stage_ = 3;
}

long ImageAnswerStream::read(char *buffer, std::size_t capacity) {
    // Held for this piece: the server may let the image go between pieces, never during one.
    const std::shared_ptr<const ColumnImage> image = image_.lock();
    if (!image) return -1;
    std::size_t written = 0;
    while (written < capacity) {
        // Leftovers go first, since a piece can be longer than the buffer; offset_ carries the
        // place over to the next call.
        if (offset_ < pending_.size()) {
            const std::size_t n = std::min(capacity - written, pending_.size() - offset_);
            std::memcpy(buffer + written, pending_.data() + offset_, n);
            offset_ += n;
            written += n;
            continue;
        }
        if (stage_ == 1 && form_ == Form::ImageBytes) {
            const std::size_t total = std::size_t{width_} * height_;
            // sentPixels_ also lasts between calls. With a 64-byte buffer and 100 pixels, the
            // first call writes the 44 header bytes and 20 pixels, and the next one resumes at
            // pixel 20.
            const std::size_t n = std::min(capacity - written, total - sentPixels_);
            std::memcpy(buffer + written, image->columns.data() + sentPixels_, n);
            sentPixels_ += n;
            written += n;
            if (sentPixels_ == total) stage_ = 2;
            continue;
        }
        if (stage_ == 3) break;
        fillNext(*image);
    }
    // The end is reported on the call after the last bytes, when nothing more could be written. It
    // gives the same -1 as a lost image.
    return written == 0 ? -1 : static_cast<long>(written);
}

std::string ImageAnswerStream::drain() {
    std::string out;
    if (const auto known = size()) out.reserve(*known);
    char block[64 * 1024];
    // Stops at the first -1, which a lost image gives too, so the caller must keep the image alive
    // until this returns to get the whole answer.
    for (long n; (n = read(block, sizeof block)) > 0;)
        out.append(block, static_cast<std::size_t>(n));
    return out;
}

} // namespace korvelux::alpaca

// image_answer_stream.cpp: the opening, one column after another (x outer, y inner), and the closing of each form.
#include "image_answer_stream.h"

#include "image_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvelux::alpaca {

namespace {

// "0" to "255" for every byte value, so each pixel is one short append.
struct ByteTexts {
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

void gatherColumns(std::span<const std::uint8_t> mosaic, unsigned width, unsigned height, unsigned first,
                   unsigned count, std::vector<std::uint8_t> &out) {
    out.resize(std::size_t{count} * height);
    std::uint8_t *to = out.data();
    // Row by row: each row's stretch is read once, in order; the count columns being written advance together,
    // one byte each, so the lines they are written through stay in the cache.
    for (unsigned y = 0; y < height; ++y) {
        const std::uint8_t *row = mosaic.data() + std::size_t{y} * width + first;
        for (unsigned c = 0; c < count; ++c)
            to[std::size_t{c} * height + y] = row[c];
    }
}

ImageAnswerStream::ImageAnswerStream(Form form, std::weak_ptr<const void> owner, std::span<const std::uint8_t> mosaic,
                                     unsigned width, unsigned height, std::uint32_t clientTransactionId,
                                     std::uint32_t serverTransactionId)
    : form_(form), owner_(std::move(owner)), owned_(!owner_.expired()), mosaic_(mosaic), width_(width), height_(height),
      complete_(mosaic.size() >= std::size_t{width} * height), clientTransactionId_(clientTransactionId),
      serverTransactionId_(serverTransactionId) {}

std::optional<std::uint64_t> ImageAnswerStream::size() const {
    if (form_ == Form::Json) return std::nullopt;
    return IMAGE_BYTES_HEADER_SIZE + std::uint64_t{width_} * height_;
}

void ImageAnswerStream::fillNext() {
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
        stage_ = (json && !complete_) || width_ == 0 ? 2 : 1;
        return;
    }
    if (stage_ == 1) {
        const unsigned first = column_;
        const unsigned count = std::min(BLOCK_COLUMNS, width_ - first);
        column_ += count;
        if (complete_) {
            gatherColumns(mosaic_, width_, height_, first, count, block_);
        } else {
            block_.assign(std::size_t{count} * height_, 0);
        }
        if (json) {
            for (unsigned c = 0; c < count; ++c) {
                pending_ += first + c > 0 ? ",[" : "[";
                const std::uint8_t *column = block_.data() + std::size_t{c} * height_;
                for (unsigned y = 0; y < height_; ++y) {
                    if (y > 0) pending_ += ',';
                    pending_.append(bytes.text[column[y]].data(), bytes.length[column[y]]);
                }
                pending_ += ']';
            }
        } else {
            pending_.assign(reinterpret_cast<const char *>(block_.data()), block_.size());
        }
        if (column_ == width_) stage_ = 2;
        return;
    }
    if (stage_ == 2 && json)
        pending_ = "],\"ClientTransactionID\":" + std::to_string(clientTransactionId_) +
                   ",\"ServerTransactionID\":" + std::to_string(serverTransactionId_) +
                   ",\"ErrorNumber\":0,\"ErrorMessage\":\"\"}";
    stage_ = 3;
}

long ImageAnswerStream::read(char *buffer, std::size_t capacity) {
    // Held for this piece: the server may let the frame go between pieces, never during one.
    const std::shared_ptr<const void> owner = owner_.lock();
    if (owned_ && !owner) return -1;
    std::size_t written = 0;
    while (written < capacity) {
        if (offset_ == pending_.size()) {
            if (stage_ == 3) break;
            fillNext();
            continue;
        }
        const std::size_t n = std::min(capacity - written, pending_.size() - offset_);
        std::memcpy(buffer + written, pending_.data() + offset_, n);
        offset_ += n;
        written += n;
    }
    return written == 0 ? -1 : static_cast<long>(written);
}

std::string ImageAnswerStream::drain() {
    std::string out;
    if (const auto known = size()) out.reserve(*known);
    char block[64 * 1024];
    for (long n; (n = read(block, sizeof block)) > 0;)
        out.append(block, static_cast<std::size_t>(n));
    return out;
}

} // namespace korvelux::alpaca

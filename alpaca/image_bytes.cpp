// image_bytes.cpp: builds ImageBytes answers; the layout is fixed by the format, not by this server.
#include "image_bytes.h"

#include "image_answer_stream.h"

#include <array>
#include <cstring>

namespace korvelux::alpaca {

namespace {

// Builds the binary answers and decides whether a client asked for them. A header, alone or before
// an error message, starts as a Header that withHeader lays out at fixed offsets through put32. A
// whole image is drained from ImageAnswerStream instead, which in turn takes its opening from
// encodeImageBytesHeader, so streamed and whole answers share one layout. The functions keep no
// state between calls.
constexpr std::int32_t METADATA_VERSION = 1;

// The defaults describe an answer without an image, so an error sets just its number and the two
// ids. The struct is never copied out as raw memory; its padding and the host's byte order
// therefore do not reach the answer.
struct Header {
    std::int32_t errorNumber = 0;
    std::uint32_t clientTransactionId = 0;
    std::uint32_t serverTransactionId = 0;
    ImageElementType imageElementType = ImageElementType::Unknown;
    ImageElementType transmissionElementType = ImageElementType::Unknown;
    std::int32_t rank = 0;
    std::array<std::int32_t, 3> dimensions{};
};

// Shifting puts the lowest byte first on any host: 0x401 is stored as 01 04 00 00.
void put32(std::uint8_t *at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> withHeader(const Header &h, std::size_t dataSize) {
    // Zero-filled; the dataSize bytes after the header are left for the caller to write.
    std::vector<std::uint8_t> out(IMAGE_BYTES_HEADER_SIZE + dataSize);
    std::uint8_t *p = out.data();
    put32(p + 0, static_cast<std::uint32_t>(METADATA_VERSION));
    put32(p + 4, static_cast<std::uint32_t>(h.errorNumber));
    put32(p + 8, h.clientTransactionId);
    put32(p + 12, h.serverTransactionId);
    put32(p + 16, IMAGE_BYTES_HEADER_SIZE); // DataStart
    put32(p + 20, static_cast<std::uint32_t>(h.imageElementType));
    put32(p + 24, static_cast<std::uint32_t>(h.transmissionElementType));
    put32(p + 28, static_cast<std::uint32_t>(h.rank));
    put32(p + 32, static_cast<std::uint32_t>(h.dimensions[0]));
    put32(p + 36, static_cast<std::uint32_t>(h.dimensions[1]));
    put32(p + 40, static_cast<std::uint32_t>(h.dimensions[2]));
    return out;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::vector<std::uint8_t> encodeImageBytesHeader(std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                                                 unsigned width, unsigned height) {
    Header h;
    h.clientTransactionId = clientTransactionId;
    h.serverTransactionId = serverTransactionId;
    h.imageElementType = ImageElementType::Int32;
    h.transmissionElementType = ImageElementType::Byte;
    h.rank = 2;
    // Width comes first because x is the outer index; the third entry is unused at rank 2.
    h.dimensions = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 0};
    return withHeader(h, 0);
}

std::vector<std::uint8_t> encodeImageBytes(std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                                           const imaging::ImageView &mosaic) {
    // This named pointer owns the image until drain() has finished, as the stream itself holds
    // only a weak one.
    const auto image = std::make_shared<const ColumnImage>(columnOrder(mosaic));
    const std::string text =
        ImageAnswerStream(ImageAnswerStream::Form::ImageBytes, image, clientTransactionId, serverTransactionId).drain();
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> encodeImageBytesError(std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                                                int errorNumber, std::string_view message) {
    Header h;
    h.errorNumber = errorNumber;
    h.clientTransactionId = clientTransactionId;
    h.serverTransactionId = serverTransactionId;
    std::vector<std::uint8_t> out = withHeader(h, message.size());
    // No terminator is written: the message ends where the answer ends, so 10 bytes of text make
    // an answer of 54.
    std::memcpy(out.data() + IMAGE_BYTES_HEADER_SIZE, message.data(), message.size());
    return out;
}

bool acceptsImageBytes(std::string_view acceptHeader) {
    // Media ranges are separated by commas and may carry parameters (";q=0.9"); types compare without case.
    while (!acceptHeader.empty()) {
        const std::size_t comma = acceptHeader.find(',');
        std::string_view range = acceptHeader.substr(0, comma);
        // Each pass cuts one range off the front, and the last leaves the view empty, which ends
        // the loop even when the range is skipped below.
        acceptHeader = comma == std::string_view::npos ? std::string_view{} : acceptHeader.substr(comma + 1);
        range = range.substr(0, range.find(';'));
        while (!range.empty() && (range.front() == ' ' || range.front() == '\t'))
            range.remove_prefix(1);
        while (!range.empty() && (range.back() == ' ' || range.back() == '\t'))
            range.remove_suffix(1);
        if (range.size() != IMAGE_BYTES_MEDIA_TYPE.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < range.size() && same; ++i)
            same = lower(range[i]) == IMAGE_BYTES_MEDIA_TYPE[i];
        if (same) return true;
    }
    return false;
}

} // namespace korvelux::alpaca

// image_encoding_test.cpp: ImageBytes and the JSON image array against hand-worked bytes and orders.
#include "held_images.h"
#include "image_answer_stream.h"
#include "image_array_json.h"
#include "image_bytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace korvelux::alpaca {
namespace {

// A 3 x 2 image, row after row:  1 2 3 / 4 5 6.
const std::vector<std::uint8_t> SMALL = {1, 2, 3, 4, 5, 6};

TEST(ImageBytes, HeaderAndColumnOrderOfASmallImage) {
    const auto bytes = encodeImageBytes(0x04030201u, 7, imaging::mosaicView(SMALL, 3, 2));
    const std::vector<std::uint8_t> expected = {
        1,  0, 0, 0,       // metadata version 1
        0,  0, 0, 0,       // no error
        1,  2, 3, 4,       // client transaction 0x04030201, little-endian
        7,  0, 0, 0,       // server transaction
        44, 0, 0, 0,       // data start: right after the header
        2,  0, 0, 0,       // image element type Int32
        6,  0, 0, 0,       // transmitted as Byte
        2,  0, 0, 0,       // rank 2
        3,  0, 0, 0,       // dimension 1: width
        2,  0, 0, 0,       // dimension 2: height
        0,  0, 0, 0,       // dimension 3 unused
        1,  4, 2, 5, 3, 6, // x outer, y inner
    };
    EXPECT_EQ(bytes, expected);
}

TEST(ImageBytes, ErrorCarriesNumberAndMessageAndNoImage) {
    const auto bytes = encodeImageBytesError(9, 0x01020304u, 0x40B, "no image");
    ASSERT_EQ(bytes.size(), 44u + 8u);
    const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 44);
    const std::vector<std::uint8_t> expected = {1, 0,  0, 0, 0x0B, 0x04, 0, 0, 9, 0, 0, 0, 4, 3, 2,
                                                1, 44, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0,  0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(header, expected);
    EXPECT_EQ(std::string(bytes.begin() + 44, bytes.end()), "no image");
}

TEST(ImageBytes, AcceptHeaderForms) {
    const struct {
        const char *accept;
        bool imageBytes;
    } cases[] = {
        {"application/imagebytes", true},
        {"application/json, application/imagebytes", true},
        {"Application/ImageBytes;q=0.9", true},
        {" application/imagebytes ,text/plain", true},
        {"application/json", false},
        {"", false},
        {"*/*", false}, // the JSON form stays the default for clients that name nothing
        {"application/imagebytesx", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(acceptsImageBytes(c.accept), c.imageBytes) << c.accept;
}

TEST(ImageArrayJson, TypeAndRankLeadAndValueIsColumnMajor) {
    const std::string text = imageArrayJson(5, 6, imaging::mosaicView(SMALL, 3, 2));
    // Clients find Type and Rank with a regular expression on the text's start.
    EXPECT_EQ(text.rfind("{\"Type\":2,\"Rank\":2,", 0), 0u) << text;
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["Value"], nlohmann::json::parse("[[1,4],[2,5],[3,6]]"));
    EXPECT_EQ(json["ClientTransactionID"], 5);
    EXPECT_EQ(json["ServerTransactionID"], 6);
    EXPECT_EQ(json["ErrorNumber"], 0);
    EXPECT_EQ(json["ErrorMessage"], "");
}

TEST(ImageArrayJson, EveryByteValueIsWrittenAsItsNumber) {
    std::vector<std::uint8_t> all(256);
    for (unsigned i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    const auto json = nlohmann::json::parse(imageArrayJson(0, 1, imaging::mosaicView(all, 256, 1)));
    for (unsigned x = 0; x < 256; ++x)
        ASSERT_EQ(json["Value"][x][0], x);
}

TEST(ImageAnswerStream, ReadInAnyPieceSizeGivesTheWholeAnswerOnce) {
    // A frame with odd sides, every byte value present, read as a slow client's socket would take it.
    std::vector<std::uint8_t> mosaic(37 * 11);
    for (std::size_t i = 0; i < mosaic.size(); ++i)
        mosaic[i] = static_cast<std::uint8_t>(i * 7);
    for (const auto form : {ImageAnswerStream::Form::Json, ImageAnswerStream::Form::ImageBytes}) {
        const std::string whole =
            form == ImageAnswerStream::Form::Json ? imageArrayJson(3, 4, imaging::mosaicView(mosaic, 37, 11)) : [&] {
                const auto b = encodeImageBytes(3, 4, imaging::mosaicView(mosaic, 37, 11));
                return std::string(b.begin(), b.end());
            }();
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{44}, std::size_t{4096}}) {
            const auto image = std::make_shared<const ColumnImage>(columnOrder(imaging::mosaicView(mosaic, 37, 11)));
            ImageAnswerStream stream(form, image, 3, 4);
            if (form == ImageAnswerStream::Form::ImageBytes) {
                EXPECT_EQ(stream.size(), whole.size());
            }
            std::string got;
            std::vector<char> buffer(piece);
            for (long n; (n = stream.read(buffer.data(), piece)) > 0;) {
                ASSERT_LE(static_cast<std::size_t>(n), piece);
                got.append(buffer.data(), static_cast<std::size_t>(n));
            }
            EXPECT_EQ(stream.read(buffer.data(), piece), -1); // and stays ended
            EXPECT_EQ(got, whole) << piece;
        }
    }
    // The JSON form parses, column after column.
    const auto parsed = nlohmann::json::parse(imageArrayJson(3, 4, imaging::mosaicView(mosaic, 37, 11)));
    EXPECT_EQ(parsed["Value"][36][10], static_cast<std::uint8_t>((10 * 37 + 36) * 7));
}

// Sides around the block of columns gathered at once (64): one column, one row, 65 x 2 and 129 x 3, each worked
// by hand as the pixels of column 0 top to bottom, then column 1, and so on.
TEST(ImageBytes, OddSidesAcrossColumnBlocksKeepColumnOrder) {
    const auto pixels = [](const std::vector<std::uint8_t> &bytes) {
        return std::vector<std::uint8_t>(bytes.begin() + IMAGE_BYTES_HEADER_SIZE, bytes.end());
    };
    // One column of three, and one row of three: already in order.
    EXPECT_EQ(pixels(encodeImageBytes(1, 2, imaging::mosaicView(std::vector<std::uint8_t>{9, 8, 7}, 1, 3))),
              (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(pixels(encodeImageBytes(1, 2, imaging::mosaicView(std::vector<std::uint8_t>{9, 8, 7}, 3, 1))),
              (std::vector<std::uint8_t>{9, 8, 7}));
    // 65 x 2: row 0 holds 0..64, row 1 holds 100..164, so column x is (x, 100 + x).
    std::vector<std::uint8_t> twoRows;
    for (int x = 0; x < 65; ++x)
        twoRows.push_back(static_cast<std::uint8_t>(x));
    for (int x = 0; x < 65; ++x)
        twoRows.push_back(static_cast<std::uint8_t>(100 + x));
    const auto got = pixels(encodeImageBytes(1, 2, imaging::mosaicView(twoRows, 65, 2)));
    ASSERT_EQ(got.size(), 130u);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 100);
    EXPECT_EQ(got[126], 63); // the last column of the first block
    EXPECT_EQ(got[127], 163);
    EXPECT_EQ(got[128], 64); // the column past it
    EXPECT_EQ(got[129], 164);
    // 129 x 3, rows of 'a', 'b', 'c' with the column number added: columns "abc" shifted by x.
    std::vector<std::uint8_t> threeRows;
    for (const std::uint8_t base : {0, 1, 2})
        for (int x = 0; x < 129; ++x)
            threeRows.push_back(static_cast<std::uint8_t>(base + x));
    const auto three = pixels(encodeImageBytes(1, 2, imaging::mosaicView(threeRows, 129, 3)));
    ASSERT_EQ(three.size(), 387u);
    for (int x = 0; x < 129; ++x)
        for (int y = 0; y < 3; ++y)
            ASSERT_EQ(three[static_cast<std::size_t>(x * 3 + y)], x + y) << x << "," << y;
    // JSON keeps the same order across a block's edge.
    const auto json = nlohmann::json::parse(imageArrayJson(3, 4, imaging::mosaicView(twoRows, 65, 2)));
    EXPECT_EQ(json["Value"][63], nlohmann::json::array({63, 163}));
    EXPECT_EQ(json["Value"][64], nlohmann::json::array({64, 164}));
}

TEST(ImageAnswerStream, EndsShortOnceItsImageIsLetGo) {
    auto image = std::make_shared<const ColumnImage>(
        columnOrder(imaging::mosaicView(std::vector<std::uint8_t>(200 * 100, 5), 200, 100)));
    ImageAnswerStream stream(ImageAnswerStream::Form::ImageBytes, image, 1, 2);
    char buffer[1000];
    ASSERT_EQ(stream.read(buffer, sizeof buffer), 1000);
    image.reset(); // the server let the image go: the rest is never sent
    EXPECT_EQ(stream.read(buffer, sizeof buffer), -1);
}

TEST(HeldImages, TurnEachImageOnceAndKeepTheLatestFewAskedFor) {
    HeldImages held(2);
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6}; // 3 x 2
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(2);
    auto c = std::make_shared<int>(3);
    const auto ha = held.hold(a, imaging::mosaicView(pixels, 3, 2));
    EXPECT_EQ(ha.lock()->columns, (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6}));
    const auto hb = held.hold(b, imaging::mosaicView(pixels, 3, 2));
    EXPECT_EQ(held.hold(a, imaging::mosaicView(pixels, 3, 2)).lock(),
              ha.lock()); // asked for again: the same, now the latest
    const auto hc = held.hold(c, imaging::mosaicView(pixels, 3, 2));
    EXPECT_FALSE(ha.expired());
    EXPECT_TRUE(hb.expired()); // asked for longest ago: let go
    EXPECT_FALSE(hc.expired());
}

} // namespace
} // namespace korvelux::alpaca

// image_guard_pages_test.cpp: the colour and binning entry points on buffers of exactly the sizes the header gives
// the caller to provide, each ending where an inaccessible page begins: a read or write one byte too far faults.
#include "korvelux/korvelux.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace korvelux {
namespace {

// bytes of memory that end exactly at a PROT_NONE page, mapped for the test's life.
class GuardedBuffer {
  public:
    explicit GuardedBuffer(std::size_t bytes) : bytes_(bytes) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t usable = (bytes + page - 1) / page * page;
        mappedBytes_ = usable + page;
        void *map = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) throw std::bad_alloc();
        mapped_ = static_cast<std::uint8_t *>(map);
        if (mprotect(mapped_ + usable, page, PROT_NONE) != 0) throw std::bad_alloc();
        data_ = mapped_ + usable - bytes;
    }
    ~GuardedBuffer() { munmap(mapped_, mappedBytes_); }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    std::uint8_t *data() const { return data_; }
    std::size_t size() const { return bytes_; }
    // A pattern that gives every colour and saturation case something to do.
    void fill() const {
        for (std::size_t i = 0; i < bytes_; ++i)
            data_[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }

  private:
    std::size_t bytes_;
    std::size_t mappedBytes_ = 0;
    std::uint8_t *mapped_ = nullptr;
    std::uint8_t *data_ = nullptr;
};

struct Size {
    unsigned width;
    unsigned height;
};

// Widths of both parities, around the vector kernels' block sizes, and the two-row minimum.
const std::vector<Size> SIZES = {{1, 2},  {2, 2},   {3, 3},    {4, 3},    {7, 5},    {16, 2},   {31, 4},   {64, 9},
                                 {65, 8}, {127, 3}, {256, 17}, {333, 11}, {1024, 7}, {2048, 4}, {2047, 3}, {1024, 768}};

TEST(ColourReconstructionGuardPages, DebayerImageStaysWithinWidthTimesHeightPlusOneAndItsOutput) {
    for (const Size s : SIZES) {
        SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height);
        const GuardedBuffer source(std::size_t{s.width} * s.height + 1);
        const GuardedBuffer colour(std::size_t{3} * s.width * (s.height - 1));
        source.fill();
        debayerImage(source.data(), colour.data(), s.width, s.height);
        // The same pixels as from an ordinary buffer: the one sample after the frame is read from the end of source.
        std::vector<std::uint8_t> copy(source.data(), source.data() + source.size());
        std::vector<std::uint8_t> expected(colour.size());
        debayerImage(copy.data(), expected.data(), s.width, s.height);
        EXPECT_EQ(0, std::memcmp(colour.data(), expected.data(), expected.size()));
    }
}

TEST(ColourReconstructionGuardPages, DebayerImageWStaysWithinWidthTimesHeightPlusOneSamplesAndItsOutput) {
    for (const Size s : SIZES) {
        SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height);
        const std::size_t samples = std::size_t{s.width} * s.height + 1;
        const GuardedBuffer source(samples * sizeof(unsigned short));
        const GuardedBuffer colour(std::size_t{3} * s.width * (s.height - 1));
        auto *wide = reinterpret_cast<unsigned short *>(source.data());
        for (std::size_t i = 0; i < samples; ++i)
            wide[i] = static_cast<unsigned short>(i * 53 % 600); // across the saturation at 255 and 511
        debayerImageW(wide, colour.data(), s.width, s.height);
    }
}

TEST(ColourReconstructionGuardPages, TooFewRowsOrNoColumnsTouchNothing) {
    // Nothing is read or written: a source and destination of no bytes at a guard page stay untouched.
    const GuardedBuffer none(0);
    debayerImage(none.data(), none.data(), 0, 100);
    debayerImage(none.data(), none.data(), 100, 1);
    debayerImageW(reinterpret_cast<unsigned short *>(none.data()), none.data(), 100, 0);
}

TEST(BinningGuardPages, BinImageStaysWithinFourWidthHeightPlusTwoWidthLessOne) {
    for (const Size s : SIZES) {
        SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height);
        const auto w = static_cast<int>(s.width);
        const auto h = static_cast<int>(s.height);
        const GuardedBuffer buffer(std::size_t{4} * s.width * s.height + std::size_t{2} * s.width - 1);
        buffer.fill();
        std::vector<std::uint8_t> expected(buffer.data(), buffer.data() + buffer.size());
        BinImage(buffer.data(), w, h);
        // Each output sample doubles two of the same site two rows apart, saturated.
        for (int i = 0; i < h; i += std::max(1, h / 3)) {
            for (int j = 0; j < w; j += std::max(1, w / 5)) {
                const unsigned a = expected[std::size_t(4 * w * i + 2 * j)];
                const unsigned b = expected[std::size_t(4 * w * (i + 1) + 2 * j)];
                EXPECT_EQ(buffer.data()[std::size_t(w * i + j)], std::min(2 * a + 2 * b, 255u)) << i << ", " << j;
            }
        }
    }
}

TEST(BinningGuardPages, NoOutputSizeTouchesNothing) {
    const GuardedBuffer none(0);
    BinImage(none.data(), 0, 10);
    BinImage(none.data(), 10, -1);
}

} // namespace
} // namespace korvelux

// image_kernel_targets_test.cpp: every image kernel on every target this processor runs, against the reference.
#include "image/binning.h"
#include "image/colour_reconstruction.h"
#include "image/kernel_targets.h"
#include "image/output_formats.h"
#include "image/wide_copy.h"
#include "support/guarded_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace korvelux {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::GuardedOutput;

template <typename Sample> std::vector<Sample> randomSamples(std::mt19937 &random, std::size_t n, std::uint32_t limit) {
    std::uniform_int_distribution<std::uint32_t> value(0, limit);
    std::vector<Sample> out(n);
    for (Sample &s : out)
        s = static_cast<Sample>(value(random));
    return out;
}

// Widths around every lane count a kernel may have (8- to 256-byte vectors of
// 8-, 16- and 32-bit lanes: SVE's longest is 256 bytes), each odd and even,
// then random ones up to a few vectors of the widest x86 target.
std::vector<std::size_t> interestingWidths(std::mt19937 &random) {
    std::vector<std::size_t> widths;
    for (std::size_t w = 1; w <= 20; ++w)
        widths.push_back(w);
    for (std::size_t lanes : {4u, 8u, 16u, 32u, 64u, 128u, 256u})
        for (std::size_t w : {lanes - 1, lanes, lanes + 1, lanes + 2, lanes + 3, 2 * lanes - 1, 2 * lanes + 1})
            widths.push_back(w);
    for (int i = 0; i < 60; ++i)
        widths.push_back(std::uniform_int_distribution<std::size_t>(1, 400)(random));
    return widths;
}

class KernelExactness : public ::testing::TestWithParam<KernelTarget> {
  protected:
    void SetUp() override { useKernelTarget(GetParam().id); }
    void TearDown() override { useKernelTarget(0); }

    // Colour from frames of the given sample width against the reference,
    // the source exactly as large as allowed (w h + 1 samples), so that a
    // read past it stops the sanitizer builds.
    template <typename Sample> void compareColour(std::uint32_t seed, std::uint32_t limit) {
        std::mt19937 random(seed);
        for (std::size_t w : interestingWidths(random)) {
            for (std::size_t h : {0u, 1u, 2u, 3u, 4u, 7u}) {
                const std::vector<Sample> src = randomSamples<Sample>(random, w * h + 1, limit);
                const std::size_t bytes = h < 2 ? 0 : 3 * w * (h - 1);
                Bytes expected(bytes);
                scalar::reconstructColour(src.data(), expected.data(), static_cast<std::uint32_t>(w),
                                          static_cast<std::uint32_t>(h));
                GuardedOutput out(bytes);
                reconstructColour(src.data(), out.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
                ASSERT_EQ(out.guardDamage(), "") << w << " x " << h;
                ASSERT_EQ(out.payload(), expected) << w << " x " << h;
            }
        }
    }

    // A per-sample format against its reference on counts 0 to a few
    // hundred: whole vectors, remainders, and counts below one vector.
    template <typename Sample, typename Kernel>
    void compareFormat(Kernel fast, Kernel reference, std::size_t outPerSample, std::uint32_t limit) {
        std::mt19937 random(7);
        for (std::size_t count = 0; count <= 300; ++count) {
            const std::vector<Sample> src = randomSamples<Sample>(random, count, limit);
            Bytes expected(outPerSample * count);
            reference(src.data(), expected.data(), count);
            GuardedOutput out(expected.size());
            fast(src.data(), out.data(), count);
            ASSERT_EQ(out.guardDamage(), "") << count << " samples";
            ASSERT_EQ(out.payload(), expected) << count << " samples";
        }
    }
};

TEST_P(KernelExactness, DispatchRunsTheChosenTarget) { EXPECT_EQ(activeKernelTarget().name, GetParam().name); }

TEST_P(KernelExactness, ColourFromEightBitFramesEqualsTheReference) { compareColour<std::uint8_t>(1, 255); }

TEST_P(KernelExactness, ColourFromSixteenBitFramesNearTheSaturationPointsEqualsTheReference) {
    compareColour<std::uint16_t>(3, 600);
}

TEST_P(KernelExactness, ColourFromSixteenBitFramesOfAnyValueEqualsTheReference) {
    compareColour<std::uint16_t>(4, 65535);
}

TEST_P(KernelExactness, ColourOfAFullFrameEqualsTheReference) {
    std::mt19937 random(5);
    const std::uint32_t w = 2048, h = 1536;
    const Bytes src = randomSamples<std::uint8_t>(random, std::size_t{w} * h + 1, 255);
    Bytes expected(3 * std::size_t{w} * (h - 1)), out(expected.size());
    scalar::reconstructColour(src.data(), expected.data(), w, h);
    reconstructColour(src.data(), out.data(), w, h);
    EXPECT_TRUE(out == expected);
}

TEST_P(KernelExactness, InPlaceBinningEqualsTheReference) {
    std::mt19937 random(6);
    for (std::size_t w : interestingWidths(random)) {
        for (std::size_t h : {1u, 2u, 3u, 5u}) {
            // Exactly the documented size: the last source row ends one byte
            // short, so a read of its odd column stops the sanitizer builds.
            Bytes buf = randomSamples<std::uint8_t>(random, 4 * w * h + 2 * w - 1, 140);
            Bytes expected = buf;
            scalar::binHalf(expected.data(), static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
            binHalf(buf.data(), static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
            ASSERT_EQ(buf, expected) << w << " x " << h;
        }
    }
}

TEST_P(KernelExactness, GreyAsColourEqualsTheReference) {
    compareFormat<std::uint8_t>(&writeGreyAsColour, &scalar::writeGreyAsColour, 3, 255);
}

TEST_P(KernelExactness, WideGreyAsColourEqualsTheReference) {
    compareFormat<std::uint16_t>(&writeWideGreyAsColour, &scalar::writeWideGreyAsColour, 6, 65535);
}

TEST_P(KernelExactness, OffsetBigEndianEqualsTheReference) {
    compareFormat<std::uint16_t>(&writeOffsetBigEndian, &scalar::writeOffsetBigEndian, 2, 65535);
}

TEST_P(KernelExactness, Words32EqualsTheReference) {
    compareFormat<std::uint8_t>(&writeWords32, &scalar::writeWords32, 4, 255);
}

TEST_P(KernelExactness, WidenedSamplesEqualTheReference) {
    // Through byte views of the 16-bit output, so the guard check applies.
    const auto fast = [](const std::uint8_t *src, std::uint8_t *dst, std::size_t n) {
        std::vector<std::uint16_t> wide(n);
        widenSamples(src, wide.data(), n);
        if (n != 0) std::memcpy(dst, wide.data(), 2 * n); // an empty vector's data() may be null
    };
    const auto reference = [](const std::uint8_t *src, std::uint8_t *dst, std::size_t n) {
        std::vector<std::uint16_t> wide(n);
        scalar::widenSamples(src, wide.data(), n);
        if (n != 0) std::memcpy(dst, wide.data(), 2 * n); // an empty vector's data() may be null
    };
    using Kernel = void (*)(const std::uint8_t *, std::uint8_t *, std::size_t);
    compareFormat<std::uint8_t, Kernel>(fast, reference, 2, 255);
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, KernelExactness, ::testing::ValuesIn(kernelTargets()),
                         [](const ::testing::TestParamInfo<KernelTarget> &info) { return info.param.name; });

} // namespace
} // namespace korvelux

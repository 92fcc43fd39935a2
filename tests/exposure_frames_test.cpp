// exposure_frames_test.cpp: whole frames of the test pattern, in rawBuffer and in the caller's buffer.
#include "support/exposure_fixture.h"

#include "camera/camera_state.h"
#include "image/frame_buffers.h"
#include "sim/sim_camera.h"

#include <vector>

namespace korvelux::test {
namespace {

class ExposureFrames : public ExposureTest {
  protected:
    void SetUp() override {
        ExposureTest::SetUp();
        openCamera();
    }
};

struct WindowCase {
    const char *name;
    Window window;
    unsigned imageWidth, imageHeight; // worked by hand: the window, halved at binning 2
};

void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

const WindowCase WINDOWS[] = {
    {"EvenWidth", {0, 0, 64, 20, 1}, 64, 20},
    {"OddWidth", {10, 7, 101, 37, 1}, 101, 37},
    {"Binning2", {0, 0, 200, 40, 2}, 100, 20},
    {"Binning2OddImageWidth", {8, 4, 202, 30, 2}, 101, 15},
    {"SeveralReads", {100, 50, 1000, 900, 1}, 1000, 900},
    {"FullSensor", {0, 0, 2048, 1536, 1}, 2048, 1536},
    {"FullSensorBinning2", {0, 0, 2048, 1536, 2}, 1024, 768},
};

class ExposureWindows : public ExposureFrames, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ExposureWindows, ExposureNullLeavesTheCompactImageInRawBufferAndTheNextFrameOverwritesIt) {
    const WindowCase &c = GetParam();
    requestWindow(c.window);
    Exposure(nullptr);
    EXPECT_EQ(isExposing(), 0);
    ASSERT_EQ(cameraState().geometry.imageWidth, c.imageWidth);
    ASSERT_EQ(cameraState().geometry.imageHeight, c.imageHeight);
    EXPECT_EQ(patternMismatch(rawBuffer(), c.imageWidth, c.imageHeight, 0), "");

    Exposure(nullptr);
    EXPECT_EQ(patternMismatch(rawBuffer(), c.imageWidth, c.imageHeight, 1), "");
    EXPECT_EQ(pendingReleases(), 2);
}

TEST_P(ExposureWindows, ThreadedExposureFillsExactlyTheCallersBuffer) {
    const WindowCase &c = GetParam();
    requestWindow(c.window);
    constexpr std::size_t GUARD = 64;
    const std::size_t imageBytes = std::size_t{c.imageWidth} * c.imageHeight;
    std::vector<std::uint8_t> buffer(imageBytes + GUARD, 0xEE);

    ThreadedExposure(buffer.data());
    ASSERT_TRUE(waitForFrame());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(patternMismatch(buffer.data(), c.imageWidth, c.imageHeight, 0), "");
    for (std::size_t i = imageBytes; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xEE) << "past the image at " << i;
    EXPECT_EQ(pendingReleases(), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, ExposureWindows, ::testing::ValuesIn(WINDOWS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExposureFrames, WindowsThatChangeBetweenFramesAreEachCopiedWhole) {
    std::vector<std::uint8_t> buffer(2048 * 1536);
    unsigned frame = 0;
    for (const WindowCase &c : WINDOWS) {
        requestWindow(c.window);
        SCOPED_TRACE(c.name);
        if (frame % 2 == 0) {
            Exposure(nullptr);
            EXPECT_EQ(patternMismatch(rawBuffer(), c.imageWidth, c.imageHeight, frame), "");
        } else {
            ThreadedExposure(buffer.data());
            ASSERT_TRUE(waitForFrame());
            ASSERT_TRUE(waitUntilIdle());
            EXPECT_EQ(patternMismatch(buffer.data(), c.imageWidth, c.imageHeight, frame), "");
        }
        ++frame;
    }
}

TEST_F(ExposureFrames, SettersCalledDuringAThreadedExposureLeaveEveryFrameWholeInOneWindow) {
    // Hosts change settings while a frame is taken; the frame in progress is
    // of one window, the old or the new, and the one after it of the new.
    const WindowCase &small = WINDOWS[0]; // 64 x 20
    const WindowCase &odd = WINDOWS[1];   // 101 x 37
    requestWindow(small.window);
    for (unsigned frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        ThreadedExposure(nullptr);
        const WindowCase &next = frame % 2 == 0 ? odd : small;
        requestWindow(next.window);
        SetGainPCT(frame, frame, frame);
        ASSERT_TRUE(waitForFrame());
        ASSERT_TRUE(waitUntilIdle());
        const unsigned width = cameraState().geometry.imageWidth;
        const unsigned height = cameraState().geometry.imageHeight;
        EXPECT_TRUE((width == 64 && height == 20) || (width == 101 && height == 37)) << width << " x " << height;
        EXPECT_EQ(patternMismatch(rawBuffer(), width, height, frame), "");
    }
}

TEST_F(ExposureFrames, IntoTheCallersBufferRawBufferKeepsTheStreamedLinesWithBlanking) {
    requestWindow({0, 0, 64, 20, 1});
    std::vector<std::uint8_t> buffer(64 * 20);
    frameBufferState().wideValid = true;
    Exposure(buffer.data());
    EXPECT_FALSE(frameBufferState().wideValid.load());
    // 64 image bytes, then 142 + 371 bytes of blanking: lines of 577 bytes.
    const std::uint8_t *raw = rawBuffer();
    EXPECT_EQ(raw[63], 63);
    for (unsigned j = 64; j < 577; ++j)
        ASSERT_EQ(raw[j], 0xB1) << j;
    EXPECT_EQ(raw[577], 3); // line 1, column 0
}

TEST_F(ExposureFrames, AFrameOneByteOverWholeReadChunksTakesOneReadMore) {
    // Lines of 640 image columns and 269 + 371 blanking: 1280 bytes, so that
    // whole numbers of 0x50000-byte chunks are reachable. Such frames end on a
    // 512-byte boundary and are therefore streamed one byte longer.
    struct Case {
        unsigned height;
        std::uint32_t frameBytes;
        std::uint64_t reads;
    };
    const Case cases[] = {
        {255, 326400, 1}, // below one chunk, not on a 512-byte boundary
        {256, 327681, 2}, // one chunk plus one byte
        {512, 655361, 3}, // two chunks plus one byte
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        requestWindow({0, 0, 640, c.height, 1});
        cameraState().requestedSettings.hBlank = 269;
        const std::uint64_t readsBefore = sim::frameStream().readsStarted();
        const std::uint64_t frame = sim::frameStream().framesStarted();
        Exposure(nullptr);
        EXPECT_EQ(cameraState().geometry.lineLength, 1280u);
        EXPECT_EQ(cameraState().geometry.frameBytes, c.frameBytes);
        EXPECT_EQ(sim::frameStream().readsStarted() - readsBefore, c.reads);
        EXPECT_EQ(patternMismatch(rawBuffer(), 640, c.height, static_cast<unsigned>(frame)), "");
    }
    EXPECT_EQ(pendingReleases(), 3);
}

} // namespace
} // namespace korvelux::test

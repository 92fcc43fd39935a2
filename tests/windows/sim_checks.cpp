// sim_checks.cpp: settings and frames end to end through korvelux-sim.dll.
#include "check.h"
#include "test_groups.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace wintest {

namespace {

// The simulator's own entry points, bound by name.
struct Simulator {
    void(__cdecl *reset)(int) = nullptr;
    void(__cdecl *setTimeScale)(double) = nullptr;
    int(__cdecl *lastBlock)(unsigned char *) = nullptr;
    unsigned(__cdecl *requestCount)(unsigned) = nullptr;
    int(__cdecl *setFault)(const char *, long) = nullptr;
};

template <typename Function> bool bind(HMODULE module, const char *name, Function &target) {
    target = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return CHECK(target != nullptr);
}

bool bindSimulator(const Driver &d, Simulator &s) {
    return bind(d.module, "ksim_reset", s.reset) & bind(d.module, "ksim_set_time_scale", s.setTimeScale) &
           bind(d.module, "ksim_last_block", s.lastBlock) & bind(d.module, "ksim_request_count", s.requestCount) &
           bind(d.module, "ksim_set_fault", s.setFault);
}

bool sameBlock(const unsigned char *actual, const std::array<std::uint8_t, 64> &expected) {
    if (std::memcmp(actual, expected.data(), 64) == 0) return true;
    for (int i = 0; i < 64; ++i)
        if (actual[i] != expected[i])
            std::printf("       block byte %d: got %02X, expected %02X\n", i, actual[i], expected[i]);
    return false;
}

// A camera with its firmware running, with the driver's waits and the
// camera's time running much faster than real time.
bool openSimulatedCamera(const Driver &d, const Simulator &s) {
    s.reset(1);
    s.setTimeScale(1000.0);
    return CHECK_EQ(d.openUSB(0), 1);
}

} // namespace

void checkSimulatedSettings(const Driver &d) {
    Simulator s;
    if (!bindSimulator(d, s) || !openSimulatedCamera(d, s)) return;
    CHECK_EQ(d.DEBUG(99), 20121005);

    // Full sensor, 100 ms, gains 8: the exposure fits in one frame.
    d.SetExpoTime(100);
    d.SetFrame(0, 0, 2048, 1536);
    d.SetGain(8, 8, 8, 0);
    d.SetBinning(1);
    CHECK_EQ(d.ProgramCamera(0), 1);
    std::array<unsigned char, 64> block{};
    CHECK_EQ(s.lastBlock(block.data()), 1);
    CHECK(sameBlock(block.data(),
                    {0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x14, 0x00, 0x20, 0x05, 0xFF,
                     0x07, 0xFF, 0x00, 0x8E, 0x00, 0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xA9, 0x00, 0x03,
                     0x5F, 0x00, 0x00, 0x19, 0xFA, 0x00, 0x01, 0x06, 0x3C, 0x00, 0x0A, 0x00, 0xF3, 0xC0, 0x9E, 0x00}));

    // Nothing changed: nothing is sent.
    const unsigned programs = s.requestCount(0x11);
    CHECK_EQ(d.ProgramCamera(0), 0);
    CHECK_EQ(s.requestCount(0x11), programs);

    // The same at binning 2: the frame is shorter than 100 ms, the excess of
    // 39 ms travels in the first two bytes.
    d.SetBinning(2);
    CHECK_EQ(d.ProgramCamera(0), 1);
    CHECK_EQ(s.lastBlock(block.data()), 1);
    CHECK(sameBlock(block.data(),
                    {0x27, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x14, 0x00, 0x20, 0x05, 0xFF,
                     0x07, 0xFF, 0x00, 0x8E, 0x00, 0x19, 0x00, 0x11, 0x00, 0x11, 0x00, 0x00, 0x03, 0x1A, 0x00, 0x03,
                     0x5F, 0x00, 0x00, 0x21, 0xB6, 0x00, 0x00, 0xDB, 0x15, 0x92, 0x0E, 0x00, 0xEB, 0xF0, 0x4C, 0x00}));

    // Guide commands go out while the camera is open.
    CHECK_EQ(d.GuideCommand(1, 150), 0);
    CHECK_EQ(d.CancelGuide(0, 0), 0);
    CHECK_EQ(s.requestCount(0x10), 1);

    d.closeUSB();
    CHECK_EQ(d.DEBUG(99), -1);
}

void checkSimulatedFrames(const Driver &d) {
    Simulator s;
    if (!bindSimulator(d, s) || !openSimulatedCamera(d, s)) return;
    // Byte j of streamed line y of frame n is (j + 3y + n) mod 256.
    CHECK_EQ(s.setFault("test_pattern", 1), 0);
    // The frames' own part at a gentler pace: at a thousand times real time the driver's deadline for a frame
    // (2.5 s of camera time) is 2.5 ms, less than 32-bit Wine on a busy machine may take to start the read.
    s.setTimeScale(20.0);
    constexpr unsigned width = 64, height = 16;
    d.SetFrame(0, 0, width, height);
    d.SetBinning(1);
    d.SetExpoTime(1);

    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 16, nullptr);
    d.ExposureSemaphore(semaphore);

    // Frame 0 on the caller's thread, compacted into the library's buffer.
    d.Exposure(nullptr);
    CHECK_EQ(d.isExposing(), 0);
    CHECK(WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0);
    const unsigned char *raw = d.getbufptr();
    unsigned wrong = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            wrong += raw[y * width + x] != ((x + 3 * y) & 0xFF);
    CHECK_EQ(wrong, 0);

    // Frame 1 on the library's thread, into a buffer of the caller; the
    // semaphore says when it is there. The long limit only keeps a broken
    // build from hanging the test run.
    std::vector<unsigned char> frame(width * height, 0);
    d.ThreadedExposure(frame.data());
    CHECK(WaitForSingleObject(semaphore, 60000) == WAIT_OBJECT_0);
    for (int i = 0; i < 6000 && d.isExposing() != 0; ++i)
        Sleep(10);
    CHECK_EQ(d.isExposing(), 0);
    wrong = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            wrong += frame[y * width + x] != ((x + 3 * y + 1) & 0xFF);
    CHECK_EQ(wrong, 0);
    // Released exactly once per frame.
    CHECK(WaitForSingleObject(semaphore, 0) == WAIT_TIMEOUT);

    // Frame 2 again into the library's buffer, then out as 16-bit samples.
    d.Exposure(nullptr);
    CHECK(WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0);
    std::vector<unsigned char> wide(2 * width * height, 0);
    d.SETBUFFERMODE(0);
    d.GETBUFFER(wide.data(), static_cast<unsigned>(wide.size()));
    CHECK_EQ(wide[0], 0);
    CHECK_EQ(wide[1], 2);                                    // sample (0, 0) of frame 2 in the high byte
    CHECK_EQ(wide[2 * (width + 1) + 1], (1 + 3 + 2) & 0xFF); // sample (1, 1)

    // A frame that never comes: closing ends the exposure on the library's
    // thread before it returns, and no frame is signalled. The worker may
    // also give up on its own at about the same moment (its deadline passes
    // within milliseconds at this time scale); either way closing must not
    // wait for ever. Repeated, because a lost wake-up between the closing
    // caller and the worker shows only now and then, as a hang.
    std::printf("stalled frames closed\n");
    s.setTimeScale(1000.0);
    for (int round = 0; round < 20; ++round) {
        if (round > 0) {
            s.reset(1);
            s.setTimeScale(1000.0);
            if (!CHECK_EQ(d.openUSB(0), 1)) break;
            d.SetFrame(0, 0, width, height);
        }
        CHECK_EQ(s.setFault("stall_reads", 1), 0);
        d.ThreadedExposure(nullptr);
        d.closeUSB();
        CHECK_EQ(d.isExposing(), 0);
    }
    CHECK(WaitForSingleObject(semaphore, 0) == WAIT_TIMEOUT);

    std::printf("unplugged in a frame\n");
    // A camera that leaves the bus in the middle of a frame ends the exposure too.
    s.reset(1);
    s.setTimeScale(1000.0);
    CHECK_EQ(d.openUSB(0), 1);
    d.SetFrame(0, 0, width, height);
    CHECK_EQ(s.setFault("unplug_after_bytes", 100), 0);
    d.ThreadedExposure(nullptr);
    for (int i = 0; i < 6000 && d.isExposing() != 0; ++i)
        Sleep(10);
    CHECK_EQ(d.isExposing(), 0);
    CHECK(WaitForSingleObject(semaphore, 0) == WAIT_TIMEOUT);

    d.ExposureSemaphore(nullptr);
    CloseHandle(semaphore);
    d.closeUSB();
}

void checkSimulatedMismatch(const Driver &d) {
    Simulator s;
    if (!bindSimulator(d, s)) return;
    // A camera answering another firmware version is refused and left closed;
    // the message box (without a display under Wine, it returns at once) is
    // the only sign of it.
    s.reset(1);
    s.setTimeScale(1000.0);
    CHECK_EQ(s.setFault("firmware_version", 20120101), 0);
    CHECK_EQ(d.openUSB(0), 0);
    CHECK_EQ(d.DEBUG(99), -1);
    CHECK_EQ(d.ProgramCamera(0), 1); // no device: nothing is programmed

    // The bare controller gets its firmware and comes back running it.
    s.reset(0);
    s.setTimeScale(1000.0);
    CHECK_EQ(d.openUSB(0), 1);
    CHECK_EQ(d.DEBUG(99), 20121005);
    CHECK(s.requestCount(0xA0) > 0);
    d.closeUSB();

    // checkdevice finds the camera and leaves it closed.
    CHECK_EQ(d.checkdevice(0), 1);
    CHECK_EQ(d.DEBUG(99), -1);
}

} // namespace wintest

// no_camera_checks.cpp: what the library answers with no camera present.
#include "check.h"
#include "test_groups.h"

#include <cstdio>
#include <cstring>

namespace wintest {

void checkNoCamera(const Driver &d) {
    const char *notice = d.CopyRight();
    CHECK(notice != nullptr && std::strlen(notice) > 0 && std::strchr(notice, '\n') == nullptr);
    CHECK(d.CopyRight() == notice);
    CHECK_EQ(d.getVIDPID(), 0);
    d.staticCall();
    d.SetNoiseReduction(1);

    // No camera: openUSB gives up without a message, and nothing is open after it.
    const ULONGLONG before = GetTickCount64();
    CHECK_EQ(d.openUSB(0), 0);
    std::printf("openUSB without a camera took %llu ms\n", GetTickCount64() - before);
    CHECK_EQ(d.checkdevice(0), 0);
    d.OpenDevice();

    // Every entry point that needs the camera reports that none is open.
    CHECK_EQ(d.DEBUG(99), -1);
    CHECK_EQ(d.GuideCommand(1, 150), 1);
    CHECK_EQ(d.GuideCommandXY(1, -1, 20), 1);
    CHECK_EQ(d.CancelGuide(1, 1), 1);
    CHECK_EQ(d.ProgramCamera(1), 1);
    d.CancelExposure();

    // Setters work without a camera.
    d.SetExpoTime(100);
    d.SetBinning(2);
    d.SetFrame(0, 0, 2048, 1536);
    d.SetVBLANK(7);
    d.SetGain(8, 8, 8, 0);
    d.SetGainPCT(30, 30, 30);
    d.HighVolumeUSB(1);

    // An exposure without a camera ends at once and leaves nothing running.
    d.Exposure(nullptr);
    CHECK_EQ(d.isExposing(), 0);
    d.ThreadedExposure(nullptr);
    for (int i = 0; i < 200 && d.isExposing() != 0; ++i)
        Sleep(10);
    CHECK_EQ(d.isExposing(), 0);

    // The semaphore is a HANDLE; registering one hands it back, null switches it off.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 16, nullptr);
    CHECK(d.ExposureSemaphore(semaphore) == semaphore);
    CHECK(d.ExposureSemaphore(nullptr) == nullptr);
    CloseHandle(semaphore);

    // The frame buffers are fixed storage: the same pointers on every call.
    CHECK(d.getbufptr() != nullptr && d.getbufptr() == d.getbufptr());
    CHECK(d.getbufptr16() != nullptr && d.getbufptr16() == d.getbufptr16());

    d.closeUSB();
    CHECK_EQ(d.getVIDPID(), 0);
    CHECK_EQ(d.DEBUG(99), -1);
}

} // namespace wintest

// exposure_thread.cpp: one thread that lives from the first threaded exposure until the camera closes, asleep between
// frames.
#include "exposure/exposure_thread.h"

#include "exposure/exposure_control.h"
#include "exposure/exposure_worker.h"
#include "platform/never_destroyed.h"
#include "platform/platform.h"

#include <condition_variable>
#include <mutex>

namespace korvelux {

namespace {

struct ExposureThread {
    // Serialises starting and ending the thread, so that an exposure asked
    // for while a close joins the thread waits for the join and then starts a
    // thread of its own instead of being handed to one that is leaving.
    std::mutex lifeMutex;
    PlatformThread *thread = nullptr; // under lifeMutex

    std::mutex wakeMutex;
    std::condition_variable wake;
    bool exposurePending = false; // under wakeMutex
    bool ending = false;          // under wakeMutex
};

ExposureThread &exposureThread() { return neverDestroyed<ExposureThread>(); }

#ifndef _WIN32
// A library unloaded, or a process that ends, with the camera still open must
// not leave the thread running code that is gone: its exit ends the exposure
// and the thread as closeUSB does. Made when the first thread starts, after the
// camera's backend exists, so that it runs before the backend is torn down.
// (Windows ends a process's other threads before the library's exit runs, and
// the thread holds its library loaded until it ends, so there is nothing to do.)
struct EndAtUnload {
    EndAtUnload() = default;
    EndAtUnload(const EndAtUnload &) = delete;
    EndAtUnload &operator=(const EndAtUnload &) = delete;
    ~EndAtUnload() { endExposureForClose(); }
};
#endif

void exposureThreadLoop() {
    ExposureThread &t = exposureThread();
    for (;;) {
        {
            std::unique_lock lock(t.wakeMutex);
            t.wake.wait(lock, [&t] { return t.exposurePending || t.ending; });
            // A claimed exposure is always run, even when the thread is
            // asked to end: its claim is only released by the worker.
            if (!t.exposurePending) return;
            t.exposurePending = false;
        }
        exposureWorker();
    }
}

} // namespace

bool runOnExposureThread() {
    ExposureThread &t = exposureThread();
    const std::lock_guard life(t.lifeMutex);
    if (t.thread == nullptr) {
        t.thread = platform().startThread(exposureThreadLoop, WORKER_STACK_BYTES);
        if (t.thread == nullptr) return false;
#ifndef _WIN32
        static EndAtUnload endAtUnload;
#endif
    }
    {
        const std::lock_guard lock(t.wakeMutex);
        t.exposurePending = true;
    }
    t.wake.notify_one();
    return true;
}

void endExposureThread() {
    ExposureThread &t = exposureThread();
    const std::lock_guard life(t.lifeMutex);
    if (t.thread == nullptr) return;
    {
        const std::lock_guard lock(t.wakeMutex);
        t.ending = true;
    }
    t.wake.notify_one();
    platform().joinThread(t.thread);
    t.thread = nullptr;
    const std::lock_guard lock(t.wakeMutex);
    t.ending = false;
}

} // namespace korvelux

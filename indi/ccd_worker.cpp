// ccd_worker.cpp: the one worker thread that takes frames, started and stopped from the event loop.
#include "korvelux_ccd.h"

#include <chrono>

namespace korvelux::indi {

void KorveluxCcd::startWorker(std::function<void(unsigned job)> body) {
    if (worker_.joinable()) worker_.join(); // it has posted its last result already
    ++job_;
    jobRunning_ = true;
    stopRequested_ = false;
    abortRequested_ = false;
    workerDone_ = false;
    worker_ = std::thread([this, body = std::move(body), job = job_] {
        body(job);
        workerDone_ = true;
    });
}

void KorveluxCcd::stopWorker() {
    if (!worker_.joinable()) return;
    stopRequested_ = true;
    // cancel() ends only a capture already under way; repeating it also catches one that starts just after.
    // Bounded: a worker in a reconnect is not cancellable and gets the time a reconnect takes.
    for (int i = 0; i < 3000 && !workerDone_; ++i) {
        if (camera_) camera_->cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker_.join();
}

void KorveluxCcd::endJob() {
    jobRunning_ = false;
    progressTimer_.stop();
}

} // namespace korvelux::indi

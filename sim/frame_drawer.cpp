// frame_drawer.cpp: bands of a frame drawn ahead of the stream by the camera's threads and by readers that catch up.
#include "sim/frame_drawer.h"

#include "sim/thread_cpu_time.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <pthread.h>
#endif

namespace korvelux::sim {

struct FrameDrawer::Job {
    std::shared_ptr<const FrameContent> content;
    std::uint64_t bytes = 0, lineLength = 0, lines = 0, bandLines = 0, bands = 0;
    std::unique_ptr<std::uint8_t[]> buffer;
    // Under the drawer's lock:
    std::uint64_t nextBand = 0;   // the next band to claim
    std::vector<bool> drawn;      // per band
    std::uint64_t drawnFrom0 = 0; // bands drawn from the first on, without a gap

    std::uint64_t readyBytes() const { return std::min(bytes, drawnFrom0 * bandLines * lineLength); }
};

std::uint64_t FrameDrawer::bandLines(std::uint64_t lineLength) {
    const std::uint64_t lines = lineLength == 0 ? 2 : BAND_BYTES / lineLength;
    return std::max<std::uint64_t>(2, lines & ~std::uint64_t{1});
}

FrameDrawer::FrameDrawer(unsigned threads) : threadCount_(threads) {}

FrameDrawer::~FrameDrawer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        job_.reset();
    }
    work_.notify_all();
    for (std::thread &t : threads_) {
#ifdef _WIN32
        // At a process's end Windows has ended its other threads before the library's exit runs: there is nothing
        // to join, and waiting on one there could wait on the loader.
        t.detach();
#else
        t.join();
#endif
    }
}

void FrameDrawer::startThreads() {
    if (!threads_.empty() || threadCount_ == 0) return;
#ifdef _WIN32
    // The threads run this library's code until the process ends: it stays loaded.
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&FrameDrawer::bandLines), &self))
        return;
#endif
    try {
        for (unsigned i = 0; i < threadCount_; ++i)
            threads_.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
        // Fewer threads, or none: the readers draw what is left.
    }
}

void FrameDrawer::start(std::shared_ptr<const FrameContent> content, std::uint64_t bytes) {
    auto job = std::make_shared<Job>();
    job->lineLength = content->readout.lineLength;
    job->bytes = job->lineLength == 0 ? 0 : bytes;
    job->lines = job->lineLength == 0 ? 0 : (bytes + job->lineLength - 1) / job->lineLength;
    job->bandLines = bandLines(job->lineLength);
    job->bands = (job->lines + job->bandLines - 1) / job->bandLines;
    job->drawn.assign(job->bands, false);
    job->buffer.reset(new std::uint8_t[job->bytes]);
    job->content = std::move(content);
    std::uint64_t wake = 0;
    {
        const std::lock_guard lock(mutex_);
        startThreads();
        // As many threads as there are bands to share, no more.
        wake = std::min<std::uint64_t>(job->bands, threads_.size());
        job_ = std::move(job);
    }
    for (std::uint64_t i = 0; i < wake; ++i)
        work_.notify_one();
}

void FrameDrawer::drop() {
    const std::lock_guard lock(mutex_);
    job_.reset();
}

void FrameDrawer::copy(std::uint64_t offset, std::uint8_t *out, std::uint64_t count) {
    Lock lock(mutex_);
    const std::shared_ptr<Job> job = job_;
    if (!job || offset + count > job->bytes) {
        std::fill_n(out, count, BLANKING_BYTE);
        return;
    }
    while (job->readyBytes() < offset + count) {
        if (job->nextBand < job->bands) {
            drawNextBand(lock, job);
        } else {
            ++readersWaiting_;
            drawn_.wait(lock);
            --readersWaiting_;
        }
    }
    lock.unlock();
    // Drawn bands are written no more: the copy needs no lock.
    std::memcpy(out, job->buffer.get() + offset, count);
}

double FrameDrawer::cpuSeconds() const { return static_cast<double>(cpuNs_.load()) / 1e9; }

void FrameDrawer::work() {
#if defined(__linux__)
    // Named, so that a look at a process tells the camera's threads from its host's.
    pthread_setname_np(pthread_self(), "ksim-draw");
#endif
    Lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || (job_ && job_->nextBand < job_->bands); });
        if (stopping_) return;
        const std::shared_ptr<Job> job = job_;
        const std::uint64_t started = threadCpuNs();
        drawNextBand(lock, job);
        cpuNs_ += threadCpuNs() - started;
    }
}

void FrameDrawer::drawNextBand(Lock &lock, const std::shared_ptr<Job> &job) {
    const std::uint64_t band = job->nextBand++;
    lock.unlock();
    drawBand(*job, band);
    lock.lock();
    job->drawn[band] = true;
    while (job->drawnFrom0 < job->bands && job->drawn[job->drawnFrom0])
        ++job->drawnFrom0;
    if (readersWaiting_ > 0) drawn_.notify_all();
}

void FrameDrawer::drawBand(Job &job, std::uint64_t band) {
    const std::uint64_t fromLine = band * job.bandLines;
    const std::uint64_t toLine = std::min(job.lines, fromLine + job.bandLines);
    prepareStreamLines(*job.content, fromLine, toLine);
    const std::uint64_t offset = fromLine * job.lineLength;
    const std::uint64_t end = std::min(job.bytes, toLine * job.lineLength);
    renderStreamBytes(*job.content, offset, job.buffer.get() + offset, end - offset);
}

} // namespace korvelux::sim

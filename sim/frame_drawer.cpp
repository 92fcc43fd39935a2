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

std::uint64_t FrameDrawer::bandLines(std::uint64_t lineLength) {
    const std::uint64_t lines = lineLength == 0 ? 2 : BAND_BYTES / lineLength;
    return std::max<std::uint64_t>(2, lines & ~std::uint64_t{1});
}

FrameDrawer::FrameDrawer(unsigned threads) : threadCount_(threads) {}

FrameDrawer::~FrameDrawer() {
#ifdef _WIN32
    // Once its threads run, the library stays loaded, so this runs only as the process ends, after Windows has
    // ended every other thread wherever it was: one may have held the lock or been half through a band, and
    // waiting for it would wait for ever. Nothing is left to draw for.
    for (std::thread &t : threads_)
        t.detach();
#else
    {
        Lock lock(mutex_);
        stopping_ = true;
        dropLocked(lock);
    }
    work_.notify_all();
    for (std::thread &t : threads_)
        t.join();
#endif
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

void FrameDrawer::start(const FrameContent &content, std::uint64_t bytes) {
    std::uint64_t wake = 0;
    {
        Lock lock(mutex_);
        dropLocked(lock);
        startThreads();
        lineLength_ = content.readout.lineLength;
        bytes_ = lineLength_ == 0 ? 0 : bytes;
        lines_ = lineLength_ == 0 ? 0 : (bytes_ + lineLength_ - 1) / lineLength_;
        bandLines_ = bandLines(lineLength_);
        bands_ = (lines_ + bandLines_ - 1) / bandLines_;
        nextBand_ = drawnFrom0_ = 0;
        drawnBands_.assign(bands_, 0);
        if (bufferSize_ < bytes_) {
            buffer_.reset(new std::uint8_t[bytes_]);
            bufferSize_ = bytes_;
        }
        content_ = &content;
        // As many threads as there are bands to share, no more.
        wake = std::min<std::uint64_t>(bands_, threads_.size());
    }
    for (std::uint64_t i = 0; i < wake; ++i)
        work_.notify_one();
}

void FrameDrawer::drop() {
    Lock lock(mutex_);
    dropLocked(lock);
}

void FrameDrawer::dropLocked(Lock &lock) {
    nextBand_ = bands_; // nothing more is claimed
    ++waiting_;
    drawn_.wait(lock, [this] { return drawing_ == 0; });
    --waiting_;
    content_ = nullptr;
    bytes_ = lines_ = bands_ = nextBand_ = drawnFrom0_ = 0;
}

std::uint64_t FrameDrawer::readyBytes() const { return std::min(bytes_, drawnFrom0_ * bandLines_ * lineLength_); }

void FrameDrawer::copy(std::uint64_t offset, std::uint8_t *out, std::uint64_t count) {
    Lock lock(mutex_);
    if (content_ == nullptr || offset + count > bytes_) {
        std::fill_n(out, count, BLANKING_BYTE);
        return;
    }
    while (readyBytes() < offset + count) {
        if (nextBand_ < bands_) {
            drawNextBand(lock);
        } else {
            ++waiting_;
            drawn_.wait(lock);
            --waiting_;
        }
    }
    const std::uint8_t *from = buffer_.get() + offset;
    lock.unlock();
    // Drawn bands are written no more, and the buffer changes only with start, which comes after this copy.
    std::memcpy(out, from, count);
}

double FrameDrawer::cpuSeconds() const { return static_cast<double>(cpuNs_.load()) / 1e9; }

void FrameDrawer::work() {
#if defined(__linux__)
    // Named, so that a look at a process tells the camera's threads from its host's.
    pthread_setname_np(pthread_self(), "ksim-draw");
#endif
    Lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || nextBand_ < bands_; });
        if (stopping_) return;
        const std::uint64_t started = threadCpuNs();
        drawNextBand(lock);
        cpuNs_ += threadCpuNs() - started;
    }
}

void FrameDrawer::drawNextBand(Lock &lock) {
    const std::uint64_t band = nextBand_++;
    ++drawing_;
    // What the band needs, taken under the lock: the frame stays until drawing_ is back to 0.
    const FrameContent &content = *content_;
    const std::uint64_t fromLine = band * bandLines_;
    const std::uint64_t toLine = std::min(lines_, fromLine + bandLines_);
    const std::uint64_t offset = fromLine * lineLength_;
    const std::uint64_t end = std::min(bytes_, toLine * lineLength_);
    std::uint8_t *out = buffer_.get() + offset;
    lock.unlock();
    prepareStreamLines(content, fromLine, toLine);
    renderStreamBytes(content, offset, out, end - offset);
    lock.lock();
    --drawing_;
    drawnBands_[band] = 1;
    while (drawnFrom0_ < bands_ && drawnBands_[drawnFrom0_] != 0)
        ++drawnFrom0_;
    if (waiting_ > 0) drawn_.notify_all();
}

} // namespace korvelux::sim

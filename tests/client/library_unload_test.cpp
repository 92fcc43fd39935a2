// library_unload_test.cpp: a driver library unloaded with its camera open takes its exposure thread along.
#include "client_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

namespace korvelux::client::test {
namespace {

std::set<std::string> processThreads() {
    std::set<std::string> ids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// The threads of the process but those the simulated camera draws its frames on (named so): the library's own.
std::size_t threadsButTheCameras() {
    std::size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "ksim-draw") ++count;
    }
    return count;
}

// A copy of the simulated library under another name: the loader loads it afresh and unloads it when its one
// Library goes, whatever the rest of the test program holds.
class LibraryUnload : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("korvelux_unload_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        copy_ = folder_ / "libkorvelux-sim-unload-copy.so";
        std::filesystem::copy_file(simLibrary()->path(), copy_, std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Loads the copy, opens its camera and takes one threaded frame; the exposure thread is left idle, or with
    // longExposure, busy with a second frame that has hardly begun.
    std::shared_ptr<Library> openWithExposureThread(bool longExposure) {
        auto library = Library::loadFrom(LibraryKind::Simulated, copy_.string());
        library->simulator()->reset(true);
        library->simulator()->setTimeScale(TEST_TIME_SCALE);
        const EntryPoints &e = library->entryPoints();
        EXPECT_EQ(e.openUSB(0), 1);
        e.SetFrame(0, 0, 64, 20);
        e.SetExpoTime(5);
        e.ThreadedExposure(nullptr);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (e.isExposing() != 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(e.isExposing(), 0);
        if (longExposure) {
            e.SetExpoTime(60000);
            e.ThreadedExposure(nullptr);
            EXPECT_EQ(e.isExposing(), 1);
        }
        return library;
    }

    std::filesystem::path folder_;
    std::filesystem::path copy_;
};

TEST_F(LibraryUnload, UnloadingWithTheCameraOpenEndsTheExposureThreadIdleOrMidFrame) {
#ifdef KORVELUX_UNDER_EMULATOR
    GTEST_SKIP() << "the emulator starts and ends threads of its own, so the process's threads cannot be counted";
#endif
    // A runtime may start a thread of its own with the process's first new thread (ThreadSanitizer's background
    // thread): one started and joined first keeps it out of the counts.
    std::thread([] {}).join();
    for (const bool midFrame : {false, true}) {
        SCOPED_TRACE(midFrame ? "mid-frame" : "idle");
        const std::set<std::string> before = processThreads();
        std::shared_ptr<Library> library = openWithExposureThread(midFrame);
        EXPECT_EQ(threadsButTheCameras(), before.size() + 1);
        library.reset(); // no closeUSB: the host just lets the library go, and the camera's threads with it
        EXPECT_EQ(processThreads(), before);
    }
}

} // namespace
} // namespace korvelux::client::test

// signals_test.cpp: a second signal during the clean-up, and a standard output that was closed.
#include "tool_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace korvelux::tool::test {
namespace {

// Whole frames written one after another, so a signal lands while a file is being written.
const std::vector<std::string> BUSY_CAPTURE = {"capture",  "--simulate", "--sim-speed", "50",       "--exposure",
                                               "1",        "--count",    "200",         "--format", "fits",
                                               "--format", "png",        "--output",    "out"};

TEST(Signals, ASecondSignalDuringTheCleanUpNeitherLeavesPartialFilesNorChangesTheStatus) {
    struct Case {
        int first, second;
        int milliseconds; // into the run
        int status;
    };
    const Case cases[] = {{SIGINT, SIGINT, 700, 130},   {SIGINT, SIGTERM, 900, 130}, {SIGTERM, SIGINT, 1100, 143},
                          {SIGHUP, SIGTERM, 1300, 129}, {SIGINT, SIGINT, 1500, 130}, {SIGTERM, SIGHUP, 1700, 143}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.first)) + " then " + strsignal(c.second) + " at " +
                     std::to_string(c.milliseconds) + " ms");
        ScratchFolder folder;
        std::filesystem::create_directories(folder.path() / "out");
        ToolProcess tool(BUSY_CAPTURE, folder);
        ASSERT_TRUE(tool.waitUntilLoaded("libkorvelux-sim", std::chrono::seconds(60)));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.milliseconds));
        tool.sendSignal(c.first);
        // Signals pending together are delivered lowest number first: the second comes once the tool took the
        // first, as a person's does (a busy machine may leave the tool's waiting thread unscheduled for long).
        tool.waitUntilTaken(c.first);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        tool.sendSignal(c.second);
        const ToolResult result = tool.wait();
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        for (const std::string &entry : folder.entries("out"))
            EXPECT_EQ(entry.find(".part"), std::string::npos) << entry;
        // Every file listed is there.
        for (const std::string &line : result.outLines())
            EXPECT_TRUE(std::filesystem::exists(folder.path() / line)) << line;
    }
}

TEST(Signals, AClosedStandardOutputEndsTheRunWithAMessage) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "out");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string errPath = (folder.path() / "err.txt").string();
    std::vector<std::string> command = toolEmulator();
    command.push_back(toolPath());
    command.insert(command.end(), BUSY_CAPTURE.begin(), BUSY_CAPTURE.end());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(folder.path().c_str()) != 0) _exit(127);
        dup2(out[1], STDOUT_FILENO);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv;
        for (std::string &word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The reader is gone before the tool writes anything, as with `korvelux capture ... | true`.
    close(out[0]);
    close(out[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream errFile(errPath);
    const std::string err((std::istreambuf_iterator<char>(errFile)), {});
    EXPECT_NE(err.find("standard output is closed"), std::string::npos) << err;
    // It stopped after the frame in progress, not after all 200, and left whole files only.
    const auto entries = folder.entries("out");
    EXPECT_LT(entries.size(), 200u * 2);
    for (const std::string &entry : entries)
        EXPECT_EQ(entry.find(".part"), std::string::npos) << entry;
}

} // namespace
} // namespace korvelux::tool::test

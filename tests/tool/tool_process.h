// tool_process.h: runs build/bin/korvelux as a child process in a scratch folder and collects what it printed.
#pragma once

#include "../support/scratch_folder.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace korvelux::tool::test {

using korvelux::test::ScratchFolder;

struct ToolResult {
    int exitStatus = -1; // -1 when ended by a signal
    std::string out;
    std::string err;
    // Non-empty lines of standard output.
    std::vector<std::string> outLines() const;
};

class ToolProcess {
  public:
    // Starts the tool (or another program of this build, when program is
    // given) with arguments, in folder, under the build's emulator if it has
    // one; standard input is /dev/null.
    // fileSizeLimit, when not 0, caps the size of every file the tool writes
    // (RLIMIT_FSIZE), so that its writes fail as on a full disk.
    // errorOnTerminal puts standard error on a pseudo-terminal, as a user at a terminal sees the tool, so that it
    // shows its progress line; what it writes there is collected as ever.
    enum class StandardError { File, Terminal };
    ToolProcess(const std::vector<std::string> &arguments, const ScratchFolder &folder, const std::string &program = {},
                std::size_t fileSizeLimit = 0, StandardError standardError = StandardError::File);
    ~ToolProcess();
    void sendInterrupt();
    void sendSignal(int signal);
    // Waits until the process has taken a signal sent to it off its pending ones (a thread waiting for it in
    // sigwait, or a handler), at most ten seconds. Two standard signals pending together are handed out lowest
    // number first whatever order they came in, so a test that means one to come after another waits for this.
    void waitUntilTaken(int signal);
    // Whether the running tool has mapped a library whose file name contains
    // name (it has then run past the start of main), polled until limit.
    bool waitUntilLoaded(const std::string &name, std::chrono::milliseconds limit);
    ToolResult wait();
    // What the running tool has written to standard output so far.
    std::string outputSoFar() const;
    // Whether the running tool has written text to standard error, polled until limit.
    bool waitForError(const std::string &text, std::chrono::milliseconds limit) const;

  private:
    int pid_ = -1;
    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
    int terminal_ = -1;        // the pseudo-terminal's master side, when standard error is on one
    std::thread terminalCopy_; // copies what comes on it to errPath_
    void endTerminalCopy();
};

// Runs to the end.
ToolResult runTool(const std::vector<std::string> &arguments, const ScratchFolder &folder);

// The tool under test, and whether the real (libusb) library was built beside it.
std::string toolPath();
bool cameraLibraryBuilt();

// What runs the tool in a cross build (the emulator and its options, the
// emulator's path first); empty in a native build.
const std::vector<std::string> &toolEmulator();

} // namespace korvelux::tool::test

// tool_process.cpp: posix_spawn of the tool with its output sent to files.
#include "tool_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char **environ;

namespace korvelux::tool::test {

namespace fs = std::filesystem;

std::vector<std::string> ToolResult::outLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

namespace {
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
unsigned processCounter = 0;
} // namespace

ToolProcess::ToolProcess(const std::vector<std::string> &arguments, const ScratchFolder &folder,
                         const std::string &program, std::size_t fileSizeLimit, StandardError standardError) {
    const unsigned id = processCounter++;
    outPath_ = folder.path() / (".stdout-" + std::to_string(id));
    errPath_ = folder.path() / (".stderr-" + std::to_string(id));
    const std::string executable = program.empty() ? toolPath() : program;

    std::vector<std::string> argStorage = toolEmulator();
    argStorage.push_back(executable);
    argStorage.insert(argStorage.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &a : argStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int terminalSide = -1; // held open until the child has its own, so the copy never sees a hang-up before it
    if (standardError == StandardError::Terminal) {
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const std::string side = ptsname(terminal_);
        terminalSide = open(side.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminalSide < 0) throw std::runtime_error("cannot open " + side);
        posix_spawn_file_actions_addopen(&actions, 2, side.c_str(), O_RDWR | O_NOCTTY, 0);
        terminalCopy_ = std::thread([fd = terminal_, path = errPath_] {
            std::ofstream err(path, std::ios::binary | std::ios::trunc);
            char bytes[4096];
            for (;;) {
                const ssize_t n = read(fd, bytes, sizeof bytes);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break; // EIO: every process has closed its side
                err.write(bytes, n);
                err.flush();
            }
        });
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The child runs in the scratch folder, so relative output paths land there.
    const std::string cwd = folder.path().string();
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The child inherits the limit, and SIGXFSZ at its default action (the end of the process) as a shell gives
    // it: the tool itself has to make a write past the limit an error it reports.
    rlimit previousLimit{};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (fileSizeLimit != 0) {
        getrlimit(RLIMIT_FSIZE, &previousLimit);
        rlimit limit = previousLimit;
        limit.rlim_cur = fileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int rc = posix_spawn(&pid_, argStorage.front().c_str(), &actions, &attributes, argv.data(), environ);
    if (fileSizeLimit != 0) setrlimit(RLIMIT_FSIZE, &previousLimit);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (terminalSide >= 0) close(terminalSide);
    if (rc != 0) {
        endTerminalCopy();
        throw std::runtime_error("cannot start " + executable);
    }
}

ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    endTerminalCopy();
}

void ToolProcess::endTerminalCopy() {
    // The copy ends once no process holds the terminal's other side (the child has ended).
    if (terminalCopy_.joinable()) terminalCopy_.join();
    if (terminal_ >= 0) close(terminal_);
    terminal_ = -1;
}

bool ToolProcess::waitForError(const std::string &text, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (slurp(errPath_).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

namespace {
// True once the process takes the signal itself rather than being ended by it: its main thread has a handler for it
// or blocks it to wait for it (the "SigCgt" or "SigBlk" mask of /proc/PID/status has its bit).
bool takesSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool taken = false;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0 || line.rfind("SigBlk:", 0) == 0)
            taken = taken || ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1);
    return taken;
}
// True while the signal waits to be taken by some thread of the process (the "ShdPnd" mask of /proc/PID/status).
bool pending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}
} // namespace

void ToolProcess::waitUntilTaken(int signal) {
    for (int i = 0; i < 1000 && pending(pid_, signal); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void ToolProcess::sendInterrupt() { sendSignal(SIGINT); }

void ToolProcess::sendSignal(int signal) {
    // A busy machine (a sanitizer build, tests in parallel) can take longer to start the program than the test
    // waited; before it takes the signal, the signal would simply end it. Ten seconds at most.
    for (int i = 0; i < 1000 && !takesSignal(pid_, signal); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid_, signal);
}

bool ToolProcess::waitUntilLoaded(const std::string &name, std::chrono::milliseconds limit) {
    // An emulated program's mappings are its emulator's, so this holds for
    // cross builds run under qemu too.
    const fs::path maps = fs::path("/proc") / std::to_string(pid_) / "maps";
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (slurp(maps).find(name) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string ToolProcess::outputSoFar() const { return slurp(outPath_); }

ToolResult ToolProcess::wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    endTerminalCopy();
    ToolResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(outPath_);
    result.err = slurp(errPath_);
    return result;
}

ToolResult runTool(const std::vector<std::string> &arguments, const ScratchFolder &folder) {
    return ToolProcess(arguments, folder).wait();
}

std::string toolPath() { return KORVELUX_TOOL_PATH; }

const std::vector<std::string> &toolEmulator() {
    static const std::vector<std::string> words{
#include "emulator_words.inc"
    };
    return words;
}

bool cameraLibraryBuilt() { return KORVELUX_CAMERA_LIBRARY_BUILT != 0; }

} // namespace korvelux::tool::test

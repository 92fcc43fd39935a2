// indi_server.cpp: starting and stopping indiserver with the driver, and collecting the driver's sanitizer reports.
#include "indi_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// Runs an indiserver as a child process for a test, with its configuration, home, log and
// sanitizer reports all in one work folder. start() makes up to five attempts, each of which picks
// a port, builds the command line and environment, spawns the server and polls the port until it
// answers. server_ holds the child's pid while one runs and -1 otherwise, and stop() and
// visiblePath() go by it. The driver is a child of indiserver, not of the test, so its pid is read
// from the log and its end is watched through /proc. stop() ends both processes before it reads
// the report files, since some are written only at exit.
extern char **environ;

namespace korvelux::indi_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A port no one listens on now. indiserver takes it a moment later; start() retries when another took it first.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose an unused port, which getsockname then reads back. The result
    // stays 0 if either call fails.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Probes by making a real connection and closing it at once, so the server briefly sees a client
// that sends nothing.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool running(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0) return false;
    // An orphan nobody reaps stays a zombie: that is ended too.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter stands two characters after the parenthesis that closes the command name.
    // The name may itself hold spaces or parentheses, hence the search from the end: "71 (a) b) Z
    // 1" gives Z.
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// The sanitizers' own options, with their reports sent to files of the work folder.
std::string withLogPath(const char *variable, const std::string &logPath) {
    // Options already set are kept in front: "a=1" becomes "a=1:log_path=...", and an unset
    // variable yields just "log_path=...".
    const char *existing = std::getenv(variable);
    std::string options = existing ? existing : "";
    if (!options.empty()) options += ":";
    return std::string(variable) + "=" + options + "log_path=" + logPath;
}

} // namespace

std::string makeWorkDir(const std::string &testName) {
    std::string name = testName;
    for (char &c : name)
        if (c == '/') c = '_';
    // Slashes are replaced first so that a name such as "A/b/0" makes one folder, A_b_0, rather
    // than nested ones. What an earlier run left there is deleted.
    const fs::path base = fs::path(KORVELUX_INDI_TEST_WORK_DIR) / name;
    fs::remove_all(base);
    fs::create_directories(base);
    return base.string();
}

IndiServer::IndiServer(std::string driverPath, std::string workDir)
    : driverPath_(std::move(driverPath)), workDir_(std::move(workDir)) {}

// Reports gathered here are dropped; a test that wants them must call stop() itself first.
IndiServer::~IndiServer() { stop(); }

bool IndiServer::start() {
    for (int attempt = 0; attempt < 5; ++attempt)
        if (startOnce()) return true;
    return false;
}

bool IndiServer::startOnce() {
    port_ = freePort();
    const std::string socketPath = "/tmp/korvelux-indi-test-" + std::to_string(getpid()) + "-" + std::to_string(port_);
    const std::string portText = std::to_string(port_);
    std::vector<std::string> args = {"indiserver", "-v", "-r", "0", "-p", portText, "-u", socketPath, driverPath_};
    args.insert(args.end(), otherDrivers_.begin(), otherDrivers_.end());
    if (!smallDiskFolder_.empty()) {
        // The "sh" after the script becomes $0, so the size is $1 and the folder $2; shift 2
        // leaves the indiserver command for exec. Because exec keeps the pid, server_ still names
        // indiserver itself, which stop() and visiblePath() need. If the mount fails, && ends the
        // shell and the server never starts.
        const std::vector<std::string> prefix = {"unshare",
                                                 "-rm",
                                                 "sh",
                                                 "-c",
                                                 R"(mount -t tmpfs -o size="$1" tmpfs "$2" && shift 2 && exec "$@")",
                                                 "sh",
                                                 std::to_string(smallDiskBytes_),
                                                 smallDiskFolder_};
        args.insert(args.begin(), prefix.begin(), prefix.end());
    }

    // The environment the driver inherits: its configuration and home in the work folder.
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Inherited values of the variables set below are left out, so that no name appears twice
        // in the child's environment.
        if (entry.rfind("INDICONFIG=", 0) == 0 || entry.rfind("HOME=", 0) == 0 ||
            entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("UBSAN_OPTIONS=", 0) == 0 ||
            entry.rfind("TSAN_OPTIONS=", 0) == 0 || entry.rfind("LSAN_OPTIONS=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("INDICONFIG=" + workDir_ + "/config.xml");
    env.push_back("HOME=" + workDir_);
    const std::string sanitizerLog = workDir_ + "/sanitizer";
    env.push_back(withLogPath("ASAN_OPTIONS", sanitizerLog));
    env.push_back(std::string("LSAN_OPTIONS=suppressions=") + KORVELUX_INDI_LSAN_SUPPRESSIONS);
    env.push_back(withLogPath("UBSAN_OPTIONS", sanitizerLog));
    env.push_back(withLogPath("TSAN_OPTIONS", sanitizerLog) + ":suppressions=" + KORVELUX_INDI_TSAN_SUPPRESSIONS);

    // These arrays point into the strings of args and env, so neither vector may change until the
    // spawn is done. Both lists must end in a null pointer.
    std::vector<char *> argv, envp;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string logPath = workDir_ + "/indiserver.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in the order added, so stderr is duplicated after stdout has been pointed
    // at the log. Opening with O_APPEND keeps the output of earlier attempts.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int failed = posix_spawnp(&server_, args.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        server_ = -1;
        return false;
    }
    // Up to 100 polls 50 ms apart, about five seconds. A child that has exited is reaped here, and
    // server_ is reset so that stop() does not signal a pid that is no longer ours.
    for (int i = 0; i < 100; ++i) {
        if (accepts(port_)) return true;
        int status = 0;
        if (waitpid(server_, &status, WNOHANG) == server_) { // the port was taken after all
            server_ = -1;
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    stop();
    return false;
}

pid_t IndiServer::driverPid() const {
    // indiserver -v logs "Driver <path>: pid=<n> ..." when it starts a driver.
    const std::string text = log();
    // The full driver path in the marker keeps the lines of other drivers from matching. strtol
    // stops at the first character after the digits.
    const std::string marker = driverPath_ + ": pid=";
    const auto at = text.find(marker);
    if (at == std::string::npos) return -1;
    return static_cast<pid_t>(std::strtol(text.c_str() + at + marker.size(), nullptr, 10));
}

std::string IndiServer::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (server_ <= 0) return {};
    const pid_t driver = driverPid();
    kill(server_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(server_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    // This gives 0 only if the server outlived the five seconds above. If the loop already reaped
    // it, waitpid returns -1 and the SIGKILL is skipped.
    if (waitpid(server_, &status, WNOHANG) == 0) {
        kill(server_, SIGKILL);
        waitpid(server_, &status, 0);
    }
    server_ = -1;
    // The driver ends when its input closes with the server; its exit-time reports come then.
    for (int i = 0; i < 200 && running(driver); ++i)
        std::this_thread::sleep_for(50ms);
    // running() is false for a pid of -1, which matters here: kill with -1 would signal every
    // process the user may signal.
    if (running(driver)) kill(driver, SIGKILL);

    std::string reports;
    // The sanitizers add the process id to log_path, so files are matched by the prefix set in
    // startOnce().
    for (const auto &entry : fs::directory_iterator(workDir_))
        if (entry.path().filename().string().rfind("sanitizer", 0) == 0) {
            // A file with only the list of suppressions used reports nothing.
            const std::string text = readFile(entry.path());
            if (text.find("ERROR") != std::string::npos || text.find("WARNING") != std::string::npos ||
                text.find("runtime error") != std::string::npos)
                reports += "== " + entry.path().string() + "\n" + text;
        }
    return reports;
}

void IndiServer::mountSmallDisk(const std::string &folder, std::size_t bytes) {
    smallDiskFolder_ = folder;
    smallDiskBytes_ = bytes;
}

std::string IndiServer::visiblePath(const std::string &path) const {
    if (smallDiskFolder_.empty() || server_ <= 0) return path;
    // /proc/<pid>/root shows the file system as that process sees it, including its private mount.
    // With server 42, "/d/a" becomes "/proc/42/root/d/a", so path must be absolute and the server
    // still running.
    return "/proc/" + std::to_string(server_) + "/root" + path;
}

bool IndiServer::canMountSmallDisk() {
    // Tries a real mount in a throwaway namespace, which vanishes with the shell; the outer /tmp
    // is untouched.
    return std::system("unshare -rm sh -c 'mount -t tmpfs -o size=65536 tmpfs /tmp' >/dev/null 2>&1") == 0;
}

std::string IndiServer::log() const { return readFile(workDir_ + "/indiserver.log"); }

} // namespace korvelux::indi_test

// server_process.cpp: posix_spawn of the server, its port read from its first line, and the test client.
#include "server_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs the server as a child process and talks to it over HTTP. The child's output goes to scratch
// files, which the constructor searches for the port and tests can read later, even after the
// exit. The stored process number tells whether there is a child to signal or wait for, and turns
// to -1 once it has been reaped. In the client, a missing answer or a status other than 200
// becomes an exception, while camera errors stay in the returned JSON.
extern char **environ;

namespace korvelux::alpaca::test {

namespace {

// Gives an empty string if the file cannot be opened. Each call reads from the start, so a file
// still being written yields what has arrived so far.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// mkstemp fills in the X's in place and creates the file, which reserves the name; the server
// reopens it by path. The caller must unlink it.
std::string scratchFile(const char *what) {
    std::string pattern = std::string("/tmp/korvelux-alpaca-") + what + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return pattern;
}

// The command that runs this build's server: a cross build's runs under its emulator, which passes signals,
// the exit status and the standard streams through to and from the server.
std::vector<std::string> serverCommand() {
    std::vector<std::string> words{
#include "emulator_words.inc"
    };
    words.push_back(serverPath());
    return words;
}

int spawnServer(const std::vector<std::string> &arguments, const std::string &outPath, const std::string &errPath) {
    std::vector<std::string> storage = serverCommand();
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // argv points into these strings, so the loop needs references, and storage must stay
    // unchanged until the spawn is done.
    for (std::string &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int pid = -1;
    const int rc = posix_spawn(&pid, storage[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + storage[0]);
    return pid;
}

} // namespace

// Port 0 lets the system pick a free port, so servers can run side by side; ServerProcess reads
// the real one from the output.
std::vector<std::string> defaultServerArguments() {
    return {"--simulate",  "--bind", "127.0.0.1",   "--port",        "0", "--discovery-port", "0",
            "--sim-speed", "20",     "--sim-fault", "test_pattern=1"};
}

std::string serverPath() { return KORVELUX_ALPACA_PATH; }

ServerProcess::ServerProcess(const std::vector<std::string> &arguments) {
    outPath_ = scratchFile("out");
    errPath_ = scratchFile("err");
    pid_ = spawnServer(arguments, outPath_, errPath_);
    const std::regex listening("listening on \\S+ port ([0-9]+)");
    for (int i = 0; i < 600; ++i) { // a minute, for the sanitizer builds
        std::smatch match;
        const std::string out = slurp(outPath_);
        if (std::regex_search(out, match, listening)) {
            port_ = std::stoi(match[1]);
            return;
        }
        int status = 0;
        // A server that ends early is reported at once with its output, instead of after the full
        // minute.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the server exited before listening: " + output());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("the server did not say which port it listens on: " + output());
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

void ServerProcess::signal(int number) const {
    // The guard matters: pid_ is -1 after the exit, and kill with -1 would signal every process
    // the caller may signal.
    if (pid_ > 0) kill(pid_, number);
}

// Returns the exit status, or -1 if a signal killed the server, the limit passed or it was already
// reaped. A second call after the exit therefore gives -1, not the status again.
int ServerProcess::waitForExit(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

std::string ServerProcess::output() const { return slurp(outPath_) + slurp(errPath_); }

int runServerToExit(const std::vector<std::string> &arguments, std::string *output) {
    const std::string outPath = scratchFile("out");
    const std::string errPath = scratchFile("err");
    const int pid = spawnServer(arguments, outPath, errPath);
    int status = 0;
    // These command lines end at once; a minute is only a stop for a server that wrongly keeps running.
    int result = -1;
    for (int i = 0; i < 600; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A result of -1 can mean a timeout or a death by signal. Only a child that still runs makes
    // waitpid return 0 here; one already reaped makes it fail, so its old number is never
    // signalled.
    if (result == -1 && waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (output) *output = slurp(outPath) + slurp(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

AlpacaClient::AlpacaClient(int port, std::string device) : http_(port), device_(std::move(device)) {}

// Numbers each request from a counter shared with put. The caller must check ErrorNumber itself,
// as a refused request still returns normally.
nlohmann::json AlpacaClient::get(const std::string &member, const std::string &query) {
    std::string target =
        "/api/v1/" + device_ + "/" + member + "?ClientID=7&ClientTransactionID=" + std::to_string(transaction_++);
    if (!query.empty()) target += "&" + query;
    const auto result = http_.Get(target.c_str());
    if (!result) throw std::runtime_error("GET " + member + ": no answer");
    if (result->status != 200)
        throw std::runtime_error("GET " + member + ": HTTP " + std::to_string(result->status) + " " + result->body);
    return nlohmann::json::parse(result->body);
}

nlohmann::json AlpacaClient::put(const std::string &member, const std::string &form) {
    std::string body = "ClientID=7&ClientTransactionID=" + std::to_string(transaction_++);
    if (!form.empty()) body += "&" + form;
    const auto path = "/api/v1/" + device_ + "/" + member;
    const auto result = http_.Put(path.c_str(), body, "application/x-www-form-urlencoded");
    if (!result) throw std::runtime_error("PUT " + member + ": no answer");
    if (result->status != 200)
        throw std::runtime_error("PUT " + member + ": HTTP " + std::to_string(result->status) + " " + result->body);
    return nlohmann::json::parse(result->body);
}

// Passes the answer on as it came, whatever its status, and adds no client or transaction number.
// The body is ignored for GET and DELETE.
Result AlpacaClient::raw(const std::string &method, const std::string &path, const std::string &body,
                         const Headers &headers) {
    if (method == "GET") return http_.Get(path.c_str(), headers);
    if (method == "PUT") return http_.Put(path.c_str(), headers, body, "application/x-www-form-urlencoded");
    if (method == "POST") return http_.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
    if (method == "DELETE") return http_.Delete(path.c_str(), headers);
    throw std::runtime_error("no such method in the test client: " + method);
}

double ServerProcess::residentMegabytes() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    // The kernel gives the value in kB: "VmRSS: 20480 kB" becomes 20480 / 1024 = 20. stod skips
    // the leading blanks and stops at the unit.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// False covers a timeout, an error number and the error state alike, so tests print the server's
// output with it. A failed request throws instead.
bool AlpacaClient::waitForImage(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const auto answer = get("imageready");
        if (answer["ErrorNumber"] != 0) return false;
        if (answer["Value"] == true) return true;
        if (get("camerastate")["Value"] == 5) return false; // error state: no image will come
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace korvelux::alpaca::test

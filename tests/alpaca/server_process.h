// server_process.h: korvelux-alpaca run as a child process on a free loopback port, and a small Alpaca client.
#pragma once

#include "fixtures/http_test_client.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace korvelux::alpaca::test {

using namespace korvelux::http::test;

// The simulated camera with its test pattern, on 127.0.0.1, a port the system picks, no discovery, camera time
// twenty times faster than real time.
std::vector<std::string> defaultServerArguments();

class ServerProcess {
  public:
    // Starts the server and waits until it says which port it listens on. Fails the test (throws) when it
    // exits first or says nothing within a minute.
    explicit ServerProcess(const std::vector<std::string> &arguments = defaultServerArguments());
    ~ServerProcess(); // SIGKILL if it still runs
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    int port() const { return port_; }
    void signal(int number) const;
    // The exit status, or -1 when it did not exit within the limit or ended by a signal.
    int waitForExit(std::chrono::seconds limit);
    std::string output() const;       // standard output and standard error so far
    double residentMegabytes() const; // the server's resident memory now

  private:
    int pid_ = -1;
    int port_ = 0;
    std::string outPath_;
    std::string errPath_;
};

// Runs the server to its end (for command lines it refuses) and returns the exit status.
int runServerToExit(const std::vector<std::string> &arguments, std::string *output = nullptr);

std::string serverPath();

// One Alpaca client of one device (camera 0 unless told otherwise): sends ClientID and rising ClientTransactionIDs
// unless told otherwise.
class AlpacaClient {
  public:
    explicit AlpacaClient(int port, std::string device = "camera/0");
    // GET /api/v1/{device}/member; the answer's JSON (the test fails on a non-200 status).
    nlohmann::json get(const std::string &member, const std::string &query = {});
    // PUT with a form body.
    nlohmann::json put(const std::string &member, const std::string &form = {});
    // A raw exchange, for status codes and headers.
    Result raw(const std::string &method, const std::string &path, const std::string &body = {},
               const Headers &headers = {});
    HttpTestClient &http() { return http_; }

    // Waits (bounded) until imageready is true; false when it never came.
    bool waitForImage(std::chrono::seconds limit = std::chrono::seconds(60));

  private:
    HttpTestClient http_;
    std::string device_;
    unsigned transaction_ = 1;
};

} // namespace korvelux::alpaca::test

// indi_server.h: an indiserver of the test's own, on a free port and a private socket path, running the driver.
#pragma once

#include <string>
#include <sys/types.h>

namespace korvelux::indi_test {

// Each server gets its own port, local socket path, configuration file and home folder, so tests run in parallel
// without meeting. Sanitizer reports of the driver go to files in the work folder; stop() gathers them.
class IndiServer {
  public:
    // workDir: an empty folder of the test's own.
    IndiServer(std::string driverPath, std::string workDir);
    ~IndiServer();
    IndiServer(const IndiServer &) = delete;
    IndiServer &operator=(const IndiServer &) = delete;

    // Starts indiserver and waits until it accepts connections; false (with why in log()) if it did not.
    bool start();
    int port() const { return port_; }
    const std::string &workDir() const { return workDir_; }

    // Stops the server and waits for the driver to end; returns the driver's sanitizer reports, empty if none.
    std::string stop();
    std::string log() const;

  private:
    bool startOnce();
    pid_t driverPid() const;

    std::string driverPath_;
    std::string workDir_;
    int port_ = 0;
    pid_t server_ = -1;
};

// A new empty folder under the tests' work folder, named after the test.
std::string makeWorkDir(const std::string &testName);

} // namespace korvelux::indi_test

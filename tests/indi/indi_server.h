// indi_server.h: an indiserver of the test's own, on a free port and a private socket path, running the driver.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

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

    // From the next start on, the server and its driver see a file system of only `bytes` mounted on folder (an
    // existing folder), as if the disk were full at that size: a tmpfs in a mount namespace of their own, so
    // nothing outside changes. Tests read what they wrote through visiblePath().
    void mountSmallDisk(const std::string &folder, std::size_t bytes);
    std::string visiblePath(const std::string &path) const;
    // Whether this system lets a test mount one (user and mount namespaces).
    static bool canMountSmallDisk();
    // From the next start on, the server also runs this driver (e.g. indi_simulator_telescope) beside ours.
    void addDriver(const std::string &path) { otherDrivers_.push_back(path); }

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
    std::vector<std::string> otherDrivers_;
    std::string smallDiskFolder_;
    std::size_t smallDiskBytes_ = 0;
    int port_ = 0;
    pid_t server_ = -1;
};

// A new empty folder under the tests' work folder, named after the test.
std::string makeWorkDir(const std::string &testName);

} // namespace korvelux::indi_test

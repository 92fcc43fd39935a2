// test_client.h: a small INDI client on libindi's client library that records what the driver sends.
#pragma once

#include <baseclient.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvelux::indi_test {

using namespace std::chrono_literals;

// One BLOB as it arrived.
struct Blob {
    std::string format;
    std::vector<std::uint8_t> bytes;
};

// Records every property value and state the device sends, as text, and every BLOB and message. libindi calls the
// callbacks on its listener thread; the test thread reads the records under the lock, never libindi's own copies.
class TestClient : public INDI::BaseClient {
  public:
    explicit TestClient(std::string device);
    ~TestClient() override;

    bool connectTo(int port);

    // Values and states as last sent: "PROPERTY.ELEMENT" and "PROPERTY._STATE" (Idle, Ok, Busy, Alert).
    std::optional<std::string> value(const std::string &key) const;
    double number(const std::string &key) const;
    std::string state(const std::string &property) const;
    bool hasProperty(const std::string &property) const;

    // Waits until predicate() holds (checked on every update), at most timeout; false on time-out.
    bool waitUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout = 20s);
    bool waitForState(const std::string &property, const std::string &state, std::chrono::milliseconds timeout = 20s);
    bool waitForProperty(const std::string &property, std::chrono::milliseconds timeout = 20s);

    // Sends new values. Each builds its own property record: libindi's copies belong to its listener thread.
    void setNumbers(const std::string &property, const std::vector<std::pair<std::string, double>> &values);
    void setSwitch(const std::string &property, const std::string &element, bool on = true);
    void setTexts(const std::string &property, const std::vector<std::pair<std::string, std::string>> &values);

    // BLOBs of CCD1 received since the last call, or the first to come within the time-out.
    std::optional<Blob> nextBlob(std::chrono::milliseconds timeout = 30s);
    std::size_t blobCount() const;
    std::vector<std::string> messages() const;
    // Every state a property has shown since the client connected, in order.
    std::vector<std::string> stateHistory(const std::string &property) const;
    void clearStateHistory(const std::string &property);

    // Connects the device, in simulation, with the given simulated time scale.
    bool connectSimulated(double timeScale);

  protected:
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void removeProperty(INDI::Property property) override;
    void newMessage(INDI::BaseDevice device, int messageId) override;
    void newDevice(INDI::BaseDevice device) override;

  private:
    void record(INDI::Property property);

    const std::string device_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> values_;
    std::map<std::string, std::vector<std::string>> stateHistory_;
    std::deque<Blob> blobs_;
    std::size_t blobCount_ = 0;
    std::vector<std::string> messages_;
};

} // namespace korvelux::indi_test

// test_client.cpp: recording the device's properties, BLOBs and messages, and sending new values.
#include "test_client.h"

#include <basedevice.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace korvelux::indi_test {

namespace {

// Keeps a text record of what a device sends, and sends it new values. libindi's callbacks feed
// record(), which stores values, states and BLOBs under mutex_ and signals changed_; the test
// thread reads copies of them under the same lock. The wait methods build on waitUntil(), which
// must evaluate its condition with the lock released, because the getters take it themselves. Each
// sender fills a record of its own on the stack and hands it to libindi. connectTo() comes first,
// and connectSimulated() then brings the device up in simulation.
const char *stateName(IPState state) {
    switch (state) {
    case IPS_IDLE:
        return "Idle";
    case IPS_OK:
        return "Ok";
    case IPS_BUSY:
        return "Busy";
    case IPS_ALERT:
        return "Alert";
    }
    return "?";
}

template <typename T> void copyName(T &record, const std::string &name) {
    // strncpy() writes no terminator when the name fills the space, so the last byte is set
    // separately. Longer names are cut.
    std::strncpy(record.name, name.c_str(), MAXINDINAME - 1);
    record.name[MAXINDINAME - 1] = '\0';
}

} // namespace

TestClient::TestClient(std::string device) : device_(std::move(device)) {}

// The connection is closed here, while the lock and the records that the callbacks use still
// exist.
TestClient::~TestClient() {
    if (isServerConnected()) disconnectServer();
}

bool TestClient::connectTo(int port) {
    // By address: "localhost" could mean the local socket another test's server owns.
    setServer("127.0.0.1", static_cast<unsigned>(port));
    // The device is named before connecting, so that the watch is in place when the first
    // definitions arrive.
    watchDevice(device_.c_str());
    return connectServer();
}

void TestClient::newDevice(INDI::BaseDevice device) {
    // An INDI server sends a client no BLOBs until it asks for them. B_ALSO requests them beside
    // the ordinary traffic, and the null property name covers the whole device.
    if (device_ == device.getDeviceName()) setBLOBMode(B_ALSO, device_.c_str(), nullptr);
}

void TestClient::newProperty(INDI::Property property) { record(property); }
void TestClient::updateProperty(INDI::Property property) { record(property); }

void TestClient::removeProperty(INDI::Property property) {
    std::lock_guard lock(mutex_);
    // The dot keeps a property whose name merely starts the same: removing "CCD" must not erase
    // "CCD1.X". The "._STATE" entry goes too, so hasProperty() turns false, while the state
    // history stays.
    const std::string prefix = std::string(property.getName()) + ".";
    for (auto it = values_.begin(); it != values_.end();)
        it = it->first.rfind(prefix, 0) == 0 ? values_.erase(it) : std::next(it);
    changed_.notify_all();
}

void TestClient::record(INDI::Property property) {
    if (device_ != property.getDeviceName()) return;
    const std::string name = property.getName();
    std::lock_guard lock(mutex_);
    const std::string state = stateName(property.getState());
    values_[name + "._STATE"] = state;
    auto &history = stateHistory_[name];
    // Only changes are kept: Ok, Busy, Busy, Ok is stored as Ok, Busy, Ok.
    if (history.empty() || history.back() != state) history.push_back(state);
    switch (property.getType()) {
    case INDI_NUMBER: {
        auto *nvp = property.getNumber();
        for (int i = 0; i < nvp->nnp; ++i)
            values_[name + "." + nvp->np[i].name] = std::to_string(nvp->np[i].value);
        break;
    }
    case INDI_SWITCH: {
        auto *svp = property.getSwitch();
        for (int i = 0; i < svp->nsp; ++i)
            values_[name + "." + svp->sp[i].name] = svp->sp[i].s == ISS_ON ? "On" : "Off";
        break;
    }
    case INDI_TEXT: {
        auto *tvp = property.getText();
        for (int i = 0; i < tvp->ntp; ++i)
            values_[name + "." + tvp->tp[i].name] = tvp->tp[i].text ? tvp->tp[i].text : "";
        break;
    }
    case INDI_BLOB: {
        auto *bvp = property.getBLOB();
        for (int i = 0; i < bvp->nbp; ++i) {
            const IBLOB &blob = bvp->bp[i];
            // A BLOB property is also reported when it carries no data, as on its definition.
            // Those and other BLOB properties update only the state.
            if (name != "CCD1" || blob.bloblen <= 0 || blob.blob == nullptr) continue;
            const auto *bytes = static_cast<const std::uint8_t *>(blob.blob);
            // The bytes are copied, so a stored frame does not depend on libindi's buffer.
            blobs_.push_back({blob.format, std::vector<std::uint8_t>(bytes, bytes + blob.bloblen)});
            // This count only grows; nextBlob() takes frames from the queue without lowering it.
            ++blobCount_;
        }
        break;
    }
    default:
        break;
    }
    changed_.notify_all();
}

void TestClient::newMessage(INDI::BaseDevice device, int messageId) {
    std::lock_guard lock(mutex_);
    messages_.push_back(device.messageQueue(static_cast<size_t>(messageId)));
    changed_.notify_all();
}

std::optional<std::string> TestClient::value(const std::string &key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

double TestClient::number(const std::string &key) const {
    const auto text = value(key);
    // NaN compares unequal to everything, so a condition such as number(key) == 5 simply stays
    // false until the value arrives.
    return text ? std::strtod(text->c_str(), nullptr) : std::nan("");
}

// An unknown property gives an empty string, which differs from all recorded states.
std::string TestClient::state(const std::string &property) const { return value(property + "._STATE").value_or(""); }

bool TestClient::hasProperty(const std::string &property) const { return value(property + "._STATE").has_value(); }

bool TestClient::waitUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        // The mutex is not recursive, and predicates call value() and the like, which lock it. An
        // update that arrives before the wait below begins is not lost for long, as each wait
        // lasts 50 ms at most.
        lock.unlock();
        const bool done = predicate();
        lock.lock();
        if (done) return true;
        // Short waits: predicates may also look at things no callback announces.
        if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 50ms)) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            // One last look at the deadline, for a change that came during the final wait.
            return predicate();
        }
    }
}

bool TestClient::waitForState(const std::string &property, const std::string &state,
                              std::chrono::milliseconds timeout) {
    // this-> is needed because the parameter hides the method of the same name. A state that comes
    // and goes between two checks can be missed here, but stateHistory() still has it.
    return waitUntil([&] { return this->state(property) == state; }, timeout);
}

bool TestClient::waitForProperty(const std::string &property, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return hasProperty(property); }, timeout);
}

void TestClient::setNumbers(const std::string &property, const std::vector<std::pair<std::string, double>> &values) {
    std::vector<INumber> elements(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        elements[i] = {};
        copyName(elements[i], values[i].first);
        elements[i].value = values[i].second;
    }
    INumberVectorProperty vector{};
    std::strncpy(vector.device, device_.c_str(), MAXINDIDEVICE - 1);
    copyName(vector, property);
    // The vector only points at the elements, so both must live until the send below has returned.
    vector.np = elements.data();
    vector.nnp = static_cast<int>(elements.size());
    sendNewNumber(INDI::Property(&vector));
}

void TestClient::setSwitch(const std::string &property, const std::string &element, bool on) {
    ISwitch sw{};
    copyName(sw, element);
    sw.s = on ? ISS_ON : ISS_OFF;
    ISwitchVectorProperty vector{};
    std::strncpy(vector.device, device_.c_str(), MAXINDIDEVICE - 1);
    copyName(vector, property);
    vector.sp = &sw;
    // Only the named element is sent; the other switches of the property are not mentioned.
    vector.nsp = 1;
    sendNewSwitch(INDI::Property(&vector));
}

void TestClient::setTexts(const std::string &property, const std::vector<std::pair<std::string, std::string>> &values) {
    std::vector<IText> elements(values.size());
    std::vector<std::string> texts;
    // Without this, a growing vector would move its strings and leave the text pointers already
    // stored in elements dangling.
    texts.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        elements[i] = {};
        copyName(elements[i], values[i].first);
        texts.push_back(values[i].second);
        elements[i].text = texts.back().data();
    }
    ITextVectorProperty vector{};
    std::strncpy(vector.device, device_.c_str(), MAXINDIDEVICE - 1);
    copyName(vector, property);
    vector.tp = elements.data();
    vector.ntp = static_cast<int>(elements.size());
    sendNewText(INDI::Property(&vector));
}

std::optional<Blob> TestClient::nextBlob(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting, so a frame already queued is returned at once. The
    // oldest comes first.
    if (!changed_.wait_for(lock, timeout, [&] { return !blobs_.empty(); })) return std::nullopt;
    Blob blob = std::move(blobs_.front());
    blobs_.pop_front();
    return blob;
}

std::size_t TestClient::blobCount() const {
    std::lock_guard lock(mutex_);
    return blobCount_;
}

std::vector<std::string> TestClient::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> TestClient::stateHistory(const std::string &property) const {
    std::lock_guard lock(mutex_);
    const auto it = stateHistory_.find(property);
    return it == stateHistory_.end() ? std::vector<std::string>{} : it->second;
}

void TestClient::clearStateHistory(const std::string &property) {
    std::lock_guard lock(mutex_);
    // With the history empty, the next update is recorded even if the state has not changed.
    stateHistory_[property].clear();
}

bool TestClient::connectSimulated(double timeScale) {
    if (!waitForProperty("SIMULATION") || !waitForProperty("SIMULATOR_SETTINGS")) return false;
    // The time scale and simulation mode are requested before the connection, and the driver must
    // confirm simulation before CONNECT is sent.
    setNumbers("SIMULATOR_SETTINGS", {{"SIM_TIME_SCALE", timeScale}});
    setSwitch("SIMULATION", "ENABLE");
    if (!waitUntil([&] { return value("SIMULATION.ENABLE") == "On"; })) return false;
    setSwitch("CONNECTION", "CONNECT");
    // The switch alone is not enough: GUIDE_REVERSE must be defined as well. With four waits of 20
    // seconds each, the whole call can take up to 80 seconds.
    return waitUntil([&] { return value("CONNECTION.CONNECT") == "On" && hasProperty("GUIDE_REVERSE"); });
}

} // namespace korvelux::indi_test

// usb_contract.h: the cases every UsbHost backend passes, and what each backend's test rig provides.
#pragma once

#include <cstdint>
#include <span>

namespace korvelux::contract {

// One backend under test. The cases drive it through usbHost() and the
// driver core; the camera behind it is always the simulated camera's model,
// so faults and frames are the same on every backend.
class ContractRig {
  public:
    virtual ~ContractRig() = default;
    // A fresh camera running its firmware, its device and interface opened
    // into the driver state as a connection leaves them.
    virtual void plugAndOpen() = 0;
    // Releases the driver state's interface and device through usbHost(),
    // the same on every backend.
    void release();
    // The camera leaves the bus now.
    virtual void unplug() = 0;
    // Bulk IN reads the camera holds: started and not yet ended.
    virtual unsigned readsOnTheWire() = 0;
};

struct ContractCase {
    const char *name;
    void (*run)(ContractRig &rig);
};

// Every case, in the order they run.
std::span<const ContractCase> contractCases();

// Reports one check of a case; each test framework supplies its own.
bool contractCheck(bool ok, const char *what, const char *file, int line);

} // namespace korvelux::contract

// An expression: true when the check held.
#define CONTRACT_CHECK(condition)                                                                                      \
    ::korvelux::contract::contractCheck(static_cast<bool>(condition), #condition, __FILE__, __LINE__)

// device_members.h: a device's member table, and the members every Alpaca device has (connection, names, versions,
// actions), filled in the same way for the camera and the focuser.
#pragma once

#include "parameters.h"
#include "server_identity.h"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace korvelux::alpaca {

// A member's answer: its Value, or nothing for a method that returns none. Failures are thrown as
// DeviceError (into the 200 answer) or BadRequest (HTTP 400).
using MemberHandler = std::function<std::optional<nlohmann::json>(const Parameters &)>;

struct DeviceMember {
    MemberHandler get; // empty when the member is not read with GET
    MemberHandler put; // empty when it is not set with PUT
};

// By the lower-case path element.
using MemberTable = std::map<std::string, DeviceMember, std::less<>>;

// What the common members say of a device and how they connect it.
struct CommonMembers {
    std::string name;
    std::string description;
    std::string driverInfo;
    std::string version; // major.minor.patch; DriverVersion answers major.minor
    int interfaceVersion = 1;
    std::function<void()> connect;    // completes before the answer
    std::function<void()> disconnect; // likewise
    std::function<bool()> connected;
};

// Action, CommandBlind/Bool/String (none: NotImplemented), Connected, Connect, Disconnect, Connecting, Description,
// DriverInfo, DriverVersion, InterfaceVersion, Name and SupportedActions (empty).
void addCommonMembers(MemberTable &members, CommonMembers common);

// The common members of a device that connects with connect(), disconnect() and connected(), in this server.
template <typename Device>
CommonMembers commonMembersOf(Device &device, std::string name, std::string description, const ServerIdentity &identity,
                              int interfaceVersion) {
    Device *d = &device;
    return CommonMembers{
        std::move(name),  std::move(description), identity.driverInfo,      identity.version,
        interfaceVersion, [d] { d->connect(); },  [d] { d->disconnect(); }, [d] { return d->connected(); }};
}

} // namespace korvelux::alpaca

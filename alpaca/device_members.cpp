// device_members.cpp: the common members of every Alpaca device.
#include "device_members.h"

#include "errors.h"

namespace korvelux::alpaca {

using nlohmann::json;
using Result = std::optional<json>;

// Fills the table with handlers that answer from one shared, constant copy of common, or that
// refuse the request by throwing. Each handler that needs the copy holds a share of it, so the
// copy lives as long as those handlers do. Assigning get or put sets that half of an entry only;
// the other half stays as it was, empty in a new entry.
void addCommonMembers(MemberTable &members, CommonMembers common) {
    const auto c = std::make_shared<const CommonMembers>(std::move(common));
    members["action"].put = [](const Parameters &p) -> Result {
        // Read only for its check: if requireString throws, that error goes out in place of
        // NotImplemented.
        p.requireString("Action");
        throw DeviceError(ErrorCode::NotImplemented, "this device has no device-specific actions");
    };
    for (const char *name : {"commandblind", "commandbool", "commandstring"})
        members[name].put = [](const Parameters &p) -> Result {
            p.requireString("Command");
            p.requireBool("Raw");
            throw DeviceError(ErrorCode::NotImplemented, "this device has no raw command interface");
        };
    members["connected"].get = [c](const Parameters &) -> Result { return c->connected(); };
    members["connected"].put = [c](const Parameters &p) -> Result {
        if (p.requireBool("Connected"))
            c->connect();
        else
            c->disconnect();
        return std::nullopt;
    };
    // Connecting completes before the answer, so Connecting is never seen true.
    members["connect"].put = [c](const Parameters &) -> Result {
        c->connect();
        return std::nullopt;
    };
    members["disconnect"].put = [c](const Parameters &) -> Result {
        c->disconnect();
        return std::nullopt;
    };
    members["connecting"].get = [](const Parameters &) -> Result { return false; };
    members["description"].get = [c](const Parameters &) -> Result { return c->description; };
    members["driverinfo"].get = [c](const Parameters &) -> Result { return c->driverInfo; };
    members["driverversion"].get = [c](const Parameters &) -> Result {
        // Major and minor only, as the interface asks.
        const std::string &v = c->version;
        // The inner find gives the first dot and the outer one the second: for "1.4.2" they are at
        // 1 and 3, so substr(0, 3) gives "1.4". With no dot at all, npos + 1 wraps to 0, the outer
        // search finds nothing either, and the whole text is returned.
        const std::size_t second = v.find('.', v.find('.') + 1);
        return second == std::string::npos ? v : v.substr(0, second);
    };
    members["interfaceversion"].get = [c](const Parameters &) -> Result { return c->interfaceVersion; };
    members["name"].get = [c](const Parameters &) -> Result { return c->name; };
    members["supportedactions"].get = [](const Parameters &) -> Result { return json::array(); };
}

} // namespace korvelux::alpaca

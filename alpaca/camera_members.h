// camera_members.h: every member of the Alpaca Camera interface (version 3) and the common device members,
// each mapped to what the camera does or to the answer Alpaca gives for a feature the camera lacks.
#pragma once

#include "camera_device.h"
#include "parameters.h"
#include "server_identity.h"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvelux::alpaca {

// A member's answer: its Value, or nothing for a method that returns none. Failures are thrown as
// DeviceError (into the 200 answer) or BadRequest (HTTP 400).
using MemberHandler = std::function<std::optional<nlohmann::json>(const Parameters &)>;

struct CameraMember {
    MemberHandler get; // empty when the member is not read with GET
    MemberHandler put; // empty when it is not set with PUT
};

class CameraMembers {
  public:
    CameraMembers(CameraDevice &device, const ServerIdentity &identity);
    // Null for a name the interface does not have. Names are the lower-case path elements.
    const CameraMember *find(std::string_view name) const;

  private:
    std::map<std::string, CameraMember, std::less<>> members_;
};

} // namespace korvelux::alpaca

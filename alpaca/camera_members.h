// camera_members.h: every member of the Alpaca Camera interface (version 3) and the common device members,
// each mapped to what the camera does or to the answer Alpaca gives for a feature the camera lacks.
#pragma once

#include "camera_device.h"
#include "device_members.h"
#include "server_identity.h"

#include <string_view>

namespace korvelux::alpaca {

class CameraMembers {
  public:
    CameraMembers(CameraDevice &device, const ServerIdentity &identity);
    // Null for a name the interface does not have. Names are the lower-case path elements.
    const DeviceMember *find(std::string_view name) const;

  private:
    MemberTable members_;
};

} // namespace korvelux::alpaca

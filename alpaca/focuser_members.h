// focuser_members.h: every member of the Alpaca Focuser interface (version 3) and the common device members, for the
// simulated rig's focuser: absolute, moved at once, without a temperature sensor or temperature compensation.
#pragma once

#include "device_members.h"
#include "focuser_device.h"
#include "server_identity.h"

#include <string_view>

namespace korvelux::alpaca {

inline constexpr int FOCUSER_INTERFACE_VERSION = 3;

class FocuserMembers {
  public:
    FocuserMembers(FocuserDevice &device, const ServerIdentity &identity);
    // Null for a name the interface does not have. Names are the lower-case path elements.
    const DeviceMember *find(std::string_view name) const;

  private:
    MemberTable members_;
};

} // namespace korvelux::alpaca

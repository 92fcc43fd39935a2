// server_identity.h: how the server, its camera and the simulated rig's focuser name themselves to clients.
#pragma once

#include <string>

namespace korvelux::alpaca {

struct ServerIdentity {
    std::string serverName = "korvelux-alpaca";
    std::string manufacturer = "korvelux";
    std::string version;  // major.minor.patch of this build
    std::string location; // where the camera stands, as the user describes it
    std::string deviceName = "korvelux camera";
    std::string description = "korvelux USB colour camera with guide port";
    std::string driverInfo;
    // Identifies this kind of device across restarts and machines, as Alpaca asks of a native device.
    std::string uniqueId = "966828ed-f373-40ed-b8da-1c261d726a74";
    // The simulated rig's focuser, served beside the camera when the rig is on.
    std::string focuserName = "korvelux simulated focuser";
    std::string focuserDescription = "the focuser of the korvelux simulated camera's rig";
    std::string focuserUniqueId = "3f0c54b2-8a4e-4d5b-9e61-7c2d0b9a41f6";
    double pixelSizeMicrons = 3.2;
    std::string sensorName;
};

inline constexpr int CAMERA_INTERFACE_VERSION = 3;
inline constexpr int ALPACA_API_VERSION = 1;

} // namespace korvelux::alpaca

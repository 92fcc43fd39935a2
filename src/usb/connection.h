// connection.h: finding the camera, loading its firmware, opening it and releasing its handles.
#pragma once

#include "wire/request_codes.h"

#include <array>
#include <cstdint>

namespace korvelux {

// The standard USB device descriptor; only iSerialNumber is used: 0 while the
// controller runs without the camera firmware.
using DeviceInfo = std::array<std::uint8_t, DEVICE_DESCRIPTOR_BYTES>;

// Opening gives up after this many attempts; each attempt that finds a bare
// controller loads the firmware and waits for it to come back.
inline constexpr int MAX_OPEN_ATTEMPTS = 2;
inline constexpr unsigned FIRMWARE_LOAD_PAUSE_MS = 100;
inline constexpr unsigned REENUMERATION_WAIT_MS = 5000;

// Copies the path of the first present camera interface into devicePath, cut
// to fit. False when no camera is present.
bool findDevicePath();

// Sends the firmware image to the controller between holding and releasing its
// CPU. Transfer results are not examined: the controller may drop off the bus
// as soon as its CPU is released.
void loadFirmware();

// With the driver closed: opens the first camera, loading its firmware when it
// comes up without, in at most MAX_OPEN_ATTEMPTS attempts. Afterwards the
// device handle is valid exactly when a camera runs its firmware and is open.
void openFirstCamera();

// Reads the device descriptor from the open interface. False when the read failed.
bool readDeviceInfo(DeviceInfo &info);

// Releases the interface and device handles, whichever are held, and leaves
// the device handle invalid.
void releaseDeviceHandles();

// Queries the firmware version. On a mismatch shows the one message of the
// driver and returns false once it is dismissed.
bool firmwareVersionAccepted();

} // namespace korvelux

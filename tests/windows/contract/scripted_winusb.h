// scripted_winusb.h: a WinUSB entry-point table whose device is the simulated camera's model, for the contract under
// Wine.
#pragma once

#include "usb/winusb/winusb_api.h"

namespace wincontract {

// WinUsb_* stand-ins on the camera model: control transfers go to the model's
// controller, overlapped bulk reads to its frame stream, and a pump thread
// ends each overlapped record (status, byte count, event) once the stream
// has ended its read, as the WinUSB stack ends an IRP. WinUsb_AbortPipe only
// asks the stream to end the reads: they end a moment later, on the pump.
const korvelux::winusb::WinUsbApi &scriptedWinUsb();

// Overlapped records started and not yet ended by the pump.
unsigned readsInFlight();

// Stops the pump; called before the program exits.
void stopPump();

} // namespace wincontract

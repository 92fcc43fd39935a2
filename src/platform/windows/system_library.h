// system_library.h: loading a DLL of the operating system from the system directory only.
#pragma once

#include <windows.h>

namespace korvelux::windows {

// Loads name (for example "winusb.dll") from the system directory, never from
// the application's or the current directory, so that a planted copy is not
// picked up. Null when the library is not there.
HMODULE loadSystemLibrary(const char *name);

} // namespace korvelux::windows
